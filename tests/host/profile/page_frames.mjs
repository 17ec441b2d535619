// Stands in for the live page over its WebSocket (Node's own client):
//   node --experimental-websocket page_frames.mjs PAGE_ADDRESS
// Commands on standard input, one a line: "hold SESSION" sends the session's frames, on a clock that goes
// on from the frames sent before, then its last frame again every 50 ms (the pose held, the page never
// silent) until the next command; "quiet" stops sending; "stop" closes the socket and ends. Every
// "profile" message of the server goes to standard output as one JSON line, and "sent" once a session's
// own frames are out.
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const page = new URL(process.argv[2]);
// The server takes a WebSocket from its own page only: the Origin a browser would send with it.
const socket = new WebSocket(`ws://${page.host}${page.pathname}ws`, { headers: { Origin: page.origin } });
let clock = 0;  // the time stamp of the last frame sent
let repeat = null;

socket.addEventListener('message', (event) => {
  const message = JSON.parse(event.data);
  if (message.type === 'profile') process.stdout.write(`${JSON.stringify(message)}\n`);
});
socket.addEventListener('error', () => {
  process.stderr.write('page_frames: the WebSocket failed\n');
  process.exit(1);
});
await new Promise((resolve) => socket.addEventListener('open', resolve));
process.stdout.write('open\n');

const send = (frame, t) => {
  clock = t;
  socket.send(JSON.stringify({ ...frame, t_ms: t }));
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

for await (const line of createInterface({ input: process.stdin })) {
  const [command, file] = line.split(' ');
  clearInterval(repeat);
  repeat = null;
  if (command === 'stop') break;
  if (command !== 'hold') continue;
  const frames = readFileSync(file, 'utf8').trim().split('\n').map((text) => JSON.parse(text));
  const start = clock + 1000 - frames[0].t_ms;
  for (const frame of frames) {
    send(frame, start + frame.t_ms);
    await sleep(5);
  }
  process.stdout.write('sent\n');
  const last = frames[frames.length - 1];
  repeat = setInterval(() => send(last, clock + 50), 50);
}
socket.close();
