// End-to-end test of `orv live` as a person uses it: the page in headless Chromium with the camera faked
// from the real squat video, and the same page playing the video file.
//
//   node web/test/live_e2e.mjs ORV SOURCE_DIR WORK_DIR
//
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const [orv, source, work] = process.argv.slice(2);
const config = path.join(source, 'examples/squat/squat.json');
const footage = path.join(source, 'examples/squat/squats.mp4');
// Holistic's raw results for the first frame of the squat video, captured from this page: the person's
// left hand (leftHandLandmarks) is at her left wrist (body landmark 15), on the right of the image.
const recorded = JSON.parse(fs.readFileSync(path.join(source, 'web/test/holistic_results.json'), 'utf8'));
fs.mkdirSync(work, { recursive: true });

// Software WebGL through SwiftShader (no GPU here), and no traffic to outside hosts.
const BROWSER_FLAGS = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-default-apps', '--disable-domain-reliability'];
const MINUTE = 60_000;

let passed = 0;
let failed = 0;
function check(condition, what, detail = '') {
  if (condition) {
    passed += 1;
    console.log(`ok: ${what}`);
  } else {
    failed += 1;
    console.log(`FAILED: ${what}${detail ? `\n  ${detail}` : ''}`);
  }
}

async function launch(extra = []) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...BROWSER_FLAGS, ...extra] });
}

// Starts the server on a free port and waits for the address it prints.
function startServer(args) {
  const child = spawn(orv, ['live', config, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.errors = '';
  child.stderr.on('data', (d) => { child.errors += d; });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      child.output += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+)\//.exec(child.output);
      if (m && !child.url) {
        child.url = m[1];
        resolve(child);
      }
    });
    child.on('exit', (code) => reject(new Error(`orv live exited with ${code}: ${child.errors}`)));
  });
}

async function stopServer(child) {
  if (child.exitCode !== null) return child.exitCode;
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.kill('SIGINT');
  return exited;
}

function replayEvents(session) {
  const out = execFileSync(orv, ['replay', config, session, '--quiet'], { encoding: 'utf8' });
  return out.split('\n').filter((l) => l).map((l) => JSON.parse(l)).filter((l) => l.event)
    .map((l) => ({ t_ms: l.t_ms, id: l.event, action: l.action }));
}

// A WebSocket handshake from a page of another site: the Origin header names that site.
function foreignHandshake(url) {
  return new Promise((resolve, reject) => {
    const request = http.request(`${url}/ws`, {
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: 'http://example.com',
      },
    });
    request.on('upgrade', () => resolve({ status: 101, body: '' }));
    request.on('response', (response) => {
      let body = '';
      response.on('data', (d) => { body += d; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    request.on('error', reject);
    request.end();
  });
}

function waitUntil(page, predicate, timeout, arg) {
  return page.waitForFunction(predicate, arg, { timeout, polling: 250 });
}

// Opens a second socket from the page and exchanges messages on it: every message in `send`, then waits
// for as many answers.
function exchange(page, messages) {
  return page.evaluate(async (send) => {
    const socket = new WebSocket(`ws://${location.host}/ws`);
    const answers = [];
    await new Promise((resolve) => { socket.onmessage = () => resolve(); });  // the greeting
    const done = new Promise((resolve) => {
      socket.onmessage = (m) => {
        answers.push(JSON.parse(m.data));
        if (answers.length === send.length) resolve();
      };
    });
    const start = performance.now();
    for (const m of send) socket.send(m.binary ? new Uint8Array(m.binary) : m.text);
    await done;
    const ms = performance.now() - start;
    socket.close();
    return { answers, ms };
  }, messages);
}

async function cameraRun(browser) {
  const session = path.join(work, 'live.jsonl');
  const server = await startServer(['--record', session]);
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 720 } })).newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(`${server.url}/`);

  await waitUntil(page, () => document.body.dataset.calibrated === 'true', 3 * MINUTE);
  check(true, 'the page reaches "calibrated" on the fake camera');
  await waitUntil(page, () => window.orvLive.events.some((e) => e.id === 'squat'), 3 * MINUTE);
  const logText = await page.textContent('#log');
  check(/squat → squat/.test(logText), 'the squat event appears in the page\'s log', logText);
  await page.screenshot({ path: path.join(work, 'live-page.png') });

  // Pause, let the last answers arrive, then the recording holds exactly the frames the page was answered.
  await page.click('#pause');
  await page.waitForTimeout(1500);
  await waitUntil(page, () => window.orvLive.answers === window.orvLive.sent, MINUTE);
  const seen = await page.evaluate(() => window.orvLive.events);
  const replayed = replayEvents(session);
  check(JSON.stringify(replayed) === JSON.stringify(seen), 'orv replay of the recorded session gives the page\'s events',
    `page ${JSON.stringify(seen)}\n  replay ${JSON.stringify(replayed)}`);
  const stats = await page.evaluate(() => {
    const ms = window.orvLive.trackerMs;
    return { trackerMs: ms.reduce((a, b) => a + b, 0) / ms.length, frames: ms.length };
  });
  console.log(`camera: ${stats.frames} frames tracked, ${stats.trackerMs.toFixed(0)} ms per frame in the tracker`);

  // The person's left hand comes out as the library's left hand.
  const frame = await page.evaluate(async (results) => {
    const { sessionFrame } = await import('/frame.js');
    return sessionFrame(results, 0, 1, 0.5625);
  }, recorded);
  check(frame.body.length === 33 && frame.body[11].length === 7 && frame.hands.length === 2,
    'a recorded tracker result becomes a session line with 33 body points with world coordinates and two hands');
  const handAnswer = (await exchange(page, [{ text: JSON.stringify(frame) }])).answers[0];
  const left = recorded.leftHandLandmarks[0];
  const right = recorded.rightHandLandmarks[0];
  const near = (p, q) => p && Math.abs(p[0] - q.x) < 1e-6 && Math.abs(p[1] - q.y) < 1e-6;
  check(near(handAnswer.hands[0], left) && near(handAnswer.hands[1], right),
    'the tracker\'s left and right hands are the library\'s left and right hands', JSON.stringify(handAnswer.hands));

  // Malformed, oversized and binary frames are refused with the reason; the connection keeps working.
  const valid = (t) => JSON.stringify({ ...frame, t_ms: t, sequence: t + 1 });
  const bad = await exchange(page, [
    { text: 'not json' },
    { text: JSON.stringify({ t_ms: 0, aspect: 1, body: [[0, 0]] }) },
    { text: 'x'.repeat(200 * 1024) },
    { binary: [1, 2, 3] },
    { text: valid(0) },
  ]);
  const kinds = bad.answers.map((a) => a.type);
  check(JSON.stringify(kinds) === JSON.stringify(['error', 'error', 'error', 'error', 'frame']),
    'malformed, oversized and binary frames get an error message and the next frame an answer', JSON.stringify(bad.answers));
  check(/invalid JSON/.test(bad.answers[0].message) && /"body" must be a list of 33 landmarks/.test(bad.answers[1].message) &&
    /message of 204800 bytes is larger than 65536 bytes/.test(bad.answers[2].message) && /binary/.test(bad.answers[3].message) && bad.answers[3].refused >= 4,
    'each refusal says why and is counted', bad.answers.slice(0, 4).map((a) => a.message).join(' | '));

  // Round trips of a real frame over loopback, as the page sees them.
  const many = Array.from({ length: 200 }, (_, k) => ({ text: valid(k) }));
  const timing = await exchange(page, many);
  const serverUs = timing.answers.map((a) => a.server_us).sort((a, b) => a - b);
  console.log(`loopback: ${(timing.ms / many.length).toFixed(2)} ms per frame from send to answer (200 frames in a row);` +
    ` server time frame in to answer out: median ${serverUs[100]} us`);

  // Another site's page may not open the socket.
  const foreign = await foreignHandshake(server.url);
  check(foreign.status === 403 && /Origin "http:\/\/example.com" is not this server's page/.test(foreign.body),
    'a WebSocket from a foreign Origin is refused with the reason', `${foreign.status} ${foreign.body}`);
  for (let k = 0; k < 40 && !/WebSocket refused: Origin/.test(server.errors); ++k) await page.waitForTimeout(50);
  check(/WebSocket refused: Origin/.test(server.errors), 'the server reports the refused connection', server.errors);

  // A reload gets a fresh tracker on a new connection; the server keeps serving.
  const before = await page.evaluate(() => window.orvLive.sent);
  await page.reload();
  await waitUntil(page, () => window.orvLive.sent > 3, 2 * MINUTE);
  check(before > 0 && server.exitCode === null, 'after a page reload the page tracks again and the server runs on');

  await page.context().close();
  const code = await stopServer(server);
  check(code === 0 && /stopped after \d+ frames, \d+ refused/.test(server.output), 'the server stops cleanly on Ctrl+C',
    server.output);
}

async function videoRun(browser, run) {
  const session = path.join(work, `video-${run}.jsonl`);
  const server = await startServer(['--video', footage, '--record', session]);
  const page = await browser.newPage();
  await page.goto(`${server.url}/`);
  await waitUntil(page, () => window.orvLive.finished === true, 5 * MINUTE);
  const result = await page.evaluate(() => ({
    events: window.orvLive.events, sent: window.orvLive.sent,
    trackerMs: window.orvLive.trackerMs.reduce((a, b) => a + b, 0) / window.orvLive.trackerMs.length,
  }));
  await page.close();
  await stopServer(server);
  console.log(`video: ${result.sent} frames, ${result.trackerMs.toFixed(0)} ms per frame in the tracker ` +
    `(${(1000 / result.trackerMs).toFixed(1)} frames/s)`);
  result.session = fs.readFileSync(session, 'utf8');
  return result;
}

async function main() {
  let browser;
  try {
    browser = await launch();
    await browser.close();
  } catch (e) {
    console.log(`SKIPPED: Chromium cannot start here: ${e.message.split('\n')[0]}`);
    process.exit(77);
  }

  // The fake camera plays a file. The footage holds still long enough to calibrate only once, after the
  // first squat; a real user stands still first when the page asks, so the file starts with three
  // seconds of its first frame (tpad) before the squats.
  const camera = path.join(work, 'squats_still.y4m');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-i', footage, '-vf', 'scale=360:640,tpad=start_duration=3:start_mode=clone',
    '-pix_fmt', 'yuv420p', camera]);
  browser = await launch(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-video-capture=${camera}`]);
  try {
    await cameraRun(browser);
    // The same video file twice: every frame in order, so the same events both times.
    const first = await videoRun(browser, 1);
    const second = await videoRun(browser, 2);
    check(first.sent === 65 && second.sent === 65, 'in --video mode every one of the 65 frames is tracked');
    check(first.events.length > 0 && JSON.stringify(first.events) === JSON.stringify(second.events),
      'the video gives the same events on two runs', `${JSON.stringify(first.events)} / ${JSON.stringify(second.events)}`);
    // The tracker's own numbers may differ in their last digits between runs (its CPU inference is not
    // bit-reproducible under load); what must hold is the events above. Report how close the two runs were.
    const a = first.session.split('\n'), b = second.session.split('\n');
    const differing = a.filter((line, i) => line !== b[i]).length + Math.abs(a.length - b.length);
    console.log(`video: ${differing} of ${a.length} session lines differ between the two runs`);
  } catch (e) {
    check(false, 'the run completes', e.stack);
  } finally {
    await browser.close();
    fs.rmSync(camera, { force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
