// The page of `orv live`: runs the pose and hand tracker on the camera (or on a video file), sends each
// result as one session line over the WebSocket and shows what the library made of it.
import { sessionFrame } from './frame.js';
import { View, INPUT_COLOURS } from './draw.js';

const $ = (id) => document.getElementById(id);
const video = $('video');
const view = new View($('view'));
const page = {
  inputs: [],
  events: [],       // every event of this page: {t_ms, id, action}
  answers: 0,       // answers received
  sent: 0,          // frames sent
  errors: [],       // the server's error messages
  last: null,       // the last answer
  lastFrame: null,  // the last frame sent
  finished: false,  // a video file was processed to its end
  trackerMs: [],    // tracker time per frame, for the frame rate shown
  paused: false,    // the camera is not tracked while paused
  keys: null,       // the server's key output (x11, uinput, print), null for none
  lastResults: null,  // the tracker's last results as it gave them
};
window.orvLive = page;

function status(text, kind) {
  const s = $('status');
  s.textContent = text;
  s.className = kind ?? '';
}

function showInputs(inputs) {
  page.inputs = inputs;
  const lights = $('lights');
  lights.replaceChildren();
  inputs.forEach((input, i) => {
    const li = document.createElement('li');
    li.dataset.input = input.id;
    const dot = document.createElement('span');
    dot.className = 'light';
    dot.style.setProperty('--colour', INPUT_COLOURS[i % INPUT_COLOURS.length]);
    li.append(dot, document.createTextNode(` ${input.id}`));
    li.title = input.name ?? input.id;
    lights.append(li);
  });
}

function showConfiguration(message) {
  const box = $('error');
  box.textContent = message.error ?? '';
  box.hidden = !message.error;
  showInputs(message.error ? [] : message.inputs);
  $('config').textContent = message.config ?? '';
}

// Which keys this page presses: the server's key output, and whether this page drives it (the keys follow
// the page that connected last).
function showKeys(mine) {
  const text = !page.keys ? 'keys: none'
    : mine ? `keys: ${page.keys}, pressed by this page`
      : `keys: ${page.keys}, pressed by the newest page, not this one`;
  if ($('keys').textContent !== text) $('keys').textContent = text;
  document.body.dataset.keys = String(Boolean(page.keys && mine));
}

function logLine(text, kind) {
  const li = document.createElement('li');
  li.textContent = text;
  if (kind) li.className = kind;
  $('log').prepend(li);
}

function onAnswer(answer) {
  page.answers += 1;
  page.last = answer;
  for (const e of answer.events) {
    page.events.push({ t_ms: answer.t_ms, id: e.id, action: e.action });
    logLine(`${(answer.t_ms / 1000).toFixed(2)} s  ${e.id} → ${e.action || '(no action)'}`, 'event');
  }
  for (const c of answer.controls) logLine(`${(answer.t_ms / 1000).toFixed(2)} s  control: ${c}`, 'control');
  answer.active.forEach((on, i) => {
    const li = $('lights').children[i];
    if (li) li.classList.toggle('on', on);
  });
  if (!answer.tracked) status(answer.calibrated ? 'calibrated — step into view' : 'step into view', 'lost');
  else if (!answer.calibrated) status(`stand still to calibrate (${Math.round(answer.progress * 100)} %)`, 'waiting');
  else status('calibrated', 'ready');
  document.body.dataset.calibrated = String(answer.calibrated);
  showKeys(answer.keys);
  $('progress').value = answer.calibrated ? 1 : answer.progress;
}

function connect() {
  return new Promise((resolve, reject) => {
    // The run's token, from the address orv live printed: the server takes no socket without it.
    const token = new URLSearchParams(location.search).get('token') ?? '';
    const socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
    socket.onmessage = (m) => {
      const message = JSON.parse(m.data);
      if (message.type === 'hello') {
        page.keys = message.keys;
        showKeys(false);
        showConfiguration(message);
        resolve({ socket, hello: message });
      } else if (message.type === 'config') {
        showConfiguration(message);
        logLine(message.error ? 'configuration refused' : 'configuration reloaded', 'control');
      } else if (message.type === 'frame') {
        onAnswer(message);
      } else if (message.type === 'error') {
        page.errors.push(message.message);
        logLine(`server: ${message.message}`, 'refused');
      }
    };
    socket.onclose = () => {
      status('the server closed the connection', 'lost');
      reject(new Error('closed'));
    };
  });
}

// Holistic's default inference runs on WebGL; a software renderer makes it about ten times slower than
// its CPU inference, so the page asks for CPU inference there (or when ?cpu=1 says so).
function softwareRenderer() {
  const forced = new URLSearchParams(location.search).get('cpu');
  if (forced !== null) return forced !== '0';
  const gl = document.createElement('canvas').getContext('webgl');
  if (!gl) return true;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  return /swiftshader|llvmpipe|software/i.test(renderer);
}

async function startTracker() {
  const cpu = softwareRenderer();
  const holistic = new window.Holistic({ locateFile: (file) => `holistic/${file}` });
  holistic.setOptions({ modelComplexity: 1, smoothLandmarks: true, useCpuInference: cpu });
  let deliver = null;
  holistic.onResults((results) => deliver?.(results));
  await holistic.initialize();
  $('tracker').textContent = cpu ? 'tracker: CPU inference' : 'tracker: WebGL inference';
  // One image in, its results out. The tracker smooths landmarks over time; by default it takes the time
  // of the call, which makes a video's results depend on how fast this machine is. Given the frame's own
  // time (in ms) it smooths on the video's clock, so a video gives the same results on every run: the
  // pinned package's public send() does not pass a time on, its inner solution object (`h`) does.
  return async (image, frameMs) => {
    const results = new Promise((resolve) => { deliver = resolve; });
    const start = performance.now();
    const inner = holistic.h;
    if (frameMs !== undefined && inner && typeof inner.send === 'function') await inner.send({ image }, frameMs);
    else await holistic.send({ image });
    const r = await results;
    page.trackerMs.push(performance.now() - start);
    return r;
  };
}

function process(track, socket, results, tMs, aspect) {
  page.lastResults = results;
  const frame = sessionFrame(results, tMs, page.sent + 1, aspect);
  page.sent += 1;
  page.lastFrame = frame;
  socket.send(JSON.stringify(frame));
  view.frame(still, still.width, still.height);
  if (page.last) view.grid(page.last, aspect);
  view.skeleton(frame);
  const recent = page.trackerMs.slice(-20);
  const mean = recent.reduce((a, b) => a + b, 0) / Math.max(1, recent.length);
  $('rate').textContent = `${(1000 / mean).toFixed(1)} frames/s`;
}

// Camera: each new camera frame is tracked when the tracker is free; its time is the frame's capture
// time from the first frame on.
async function runCamera(track, socket) {
  status('asking for the camera', 'waiting');
  const stream = await navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 480 }, audio: false });
  video.srcObject = stream;
  await video.play();
  view.mirror = true;
  let origin = null;
  let previous = 0;
  const next = () => video.requestVideoFrameCallback(async (now, metadata) => {
    if (socket.readyState !== WebSocket.OPEN) return;  // the server is gone: stop tracking
    if (page.paused) {
      next();
      return;
    }
    const at = metadata.captureTime ?? metadata.presentationTime ?? now;
    origin ??= at;
    const results = await track(grab(video));
    const tMs = Math.max(previous, Math.round(at - origin));
    previous = tMs;
    process(track, socket, results, tMs, video.videoWidth / video.videoHeight);
    next();
  });
  next();
}

function seek(time) {
  return new Promise((resolve) => {
    video.addEventListener('seeked', () => resolve(), { once: true });
    video.currentTime = time;
  });
}

// The frame being tracked, held still: the camera moves on while the tracker works, and the page draws
// the image the landmarks belong to. Frames over 640 pixels on their long side are scaled down to that
// first: large frames cost the software renderer far more than the tracker gains from them.
const still = document.createElement('canvas');
function grab(source) {
  const w = source.videoWidth;
  const h = source.videoHeight;
  const factor = Math.min(1, 640 / Math.max(w, h));
  still.width = Math.round(w * factor);
  still.height = Math.round(h * factor);
  still.getContext('2d').drawImage(source, 0, 0, still.width, still.height);
  return still;
}

// Video file: every frame, in order, at its presentation time. The server lists the frames' times; the
// page seeks to the middle of each frame's display interval so that exactly that frame is shown.
async function runVideo(track, socket, info) {
  // Loaded whole, so that seeking never waits for the network.
  status('loading the video', 'waiting');
  const file = await fetch(info.url);
  if (!file.ok) throw new Error(`the video could not be loaded (${file.status})`);
  video.src = URL.createObjectURL(await file.blob());
  view.mirror = false;
  await new Promise((resolve) => video.addEventListener('loadeddata', resolve, { once: true }));
  const times = info.frames_ms;
  for (let k = 0; k < times.length; ++k) {
    const end = k + 1 < times.length ? times[k + 1] : times[k] + 2;
    await seek((times[k] + end) / 2000);
    const results = await track(grab(video), times[k]);
    process(track, socket, results, times[k], video.videoWidth / video.videoHeight);
    $('frame').textContent = `frame ${k + 1} of ${times.length}`;
  }
  while (page.answers < page.sent && socket.readyState === WebSocket.OPEN) await new Promise((r) => setTimeout(r, 20));
  page.finished = true;
  document.body.dataset.finished = 'true';
  logLine('video finished', 'control');
}

$('pause').addEventListener('click', () => {
  page.paused = !page.paused;
  $('pause').textContent = page.paused ? 'Resume' : 'Pause';
});

async function main() {
  try {
    status('connecting', 'waiting');
    const { socket, hello } = await connect();
    status('loading the tracker', 'waiting');
    const track = await startTracker();
    if (hello.video) await runVideo(track, socket, hello.video);
    else await runCamera(track, socket);
  } catch (e) {
    status(`stopped: ${e.message}`, 'lost');
    page.errors.push(String(e.message));
  }
}

main();
