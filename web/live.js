// The page of `orv live`: runs the pose (and, when the configuration reads them, hand) tracker on the
// camera (or on a video file), sends each result as one session line over the WebSocket and shows what the
// library made of it.
import { readServerMessage, pageFrame, pageCommand } from './protocol.js';
import { showPointer } from './pointer_view.js';
import { showProfile, profileText } from './profile_view.js';
import { View, INPUT_COLOURS } from './draw.js';
import { drawFraming } from './framing.js';
import { LightMeter } from './light.js';
import { chooseTracker, startTracker, grab, TRACKERS } from './trackers.js';
import { keyControls, showBinding } from './key_binding.js';
import { showChecks } from './check_table.js';
import { InputEditor } from './input_editor.js';
import { drawTargets } from './target_view.js';
import { showPicture, pictureStays } from './input_picture.js';
import { cameraFrames } from './camera_frames.js';

const $ = (id) => document.getElementById(id);
const video = $('video');
const page = {
  inputs: [],
  events: [],       // every event of this page: {t_ms, id, action}
  answers: 0,       // answers received
  sent: 0,          // frames sent
  errors: [],       // the server's error messages
  last: null,       // the last answer
  lastFrame: null,  // the last frame sent
  finished: false,  // a video file was processed to its end
  trackerMs: [],    // tracker time per frame
  latencyMs: [],    // per answer: from the frame's capture to its answer on this page
  trackedAt: [],    // when each frame was sent (page clock), for the frame rate shown
  tracker: null,    // the tracker running: its name and why it was chosen
  trackers: [],     // every tracker this page ran, in order
  calibratedAt: null,  // the time of the first calibrated answer
  bothHands: 0,     // answers with both hands filed, each under the side of the body's wrist it is at
  paused: false,    // the camera is not tracked while paused
  keys: null,       // the server's key output (x11, uinput, print), null for none
  pointer: null,    // the last answer's pointer (this page drives it), null for none
  lastResults: null,  // the tracker's last results as it gave them
  recording: null,  // the studio's last "recording" message
  save: null,       // and its last "save" message
  checks: null,     // and the last check table
  tune: null,       // and the last answer to a tuned value
  targets: [],      // what the picture showed last of the regions waited for (target_view.js)
  picture: null,    // the last "picture" message: the drawing of the input just recorded
  camera: null,     // the camera's frame size as the page takes it: {width, height}
  socket: null,
};
window.orvLive = page;
// The image's brightness, for the advice to turn on a light (light.js).
const light = new LightMeter();
page.light = light;
page.lightAdvice = '';

// Texts and values are only written when they change: each write repaints, and with a software GL
// renderer every repaint is drawn on the CPU the tracker needs.
function status(text, kind) {
  const s = $('status');
  if (s.textContent !== text) s.textContent = text;
  if (s.className !== (kind ?? '')) s.className = kind ?? '';
}

function setText(id, text) {
  const e = $(id);
  if (e.textContent !== text) e.textContent = text;
}

function showInputs(inputs) {
  page.inputs = inputs;
  const lights = $('lights');
  lights.replaceChildren();
  if (inputs.length === 0 && !$('error').textContent) {
    const li = document.createElement('li');
    li.className = 'none';
    li.textContent = 'no inputs yet: record one';
    lights.append(li);
  }
  inputs.forEach((input, i) => {
    const li = document.createElement('li');
    li.dataset.input = input.id;
    const dot = document.createElement('span');
    dot.className = 'light';
    dot.style.setProperty('--colour', INPUT_COLOURS[i % INPUT_COLOURS.length]);
    const why = document.createElement('span');
    why.className = 'why';  // the input's state and reason, from each answer
    li.append(dot, document.createTextNode(` ${input.id}`), why,
      keyControls(input, (text) => page.socket?.send(text)));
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
  if (message.type !== 'frame') tuning.show(message);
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

// Frames sent and not answered yet, oldest first: when each was captured, and the frame.
const unanswered = [];

// Whether the library filed both hands, each under the side whose wrist (body point 15 left, 16 right)
// it is nearer to.
function handsOnTheirSides(answer, frame) {
  const [left, right] = answer.hands ?? [];
  const wl = frame?.body[15];
  const wr = frame?.body[16];
  if (!left || !right || !wl || !wr) return false;
  const d = (p, w) => Math.hypot(p[0] - w[0], p[1] - w[1]);
  return d(left, wl) < d(left, wr) && d(right, wr) < d(right, wl);
}

// An input's state in a person's words; the engine's terms, with the cells, stay in its tooltip.
function showWaiting(element, wait) {
  if (!element) return;
  const text = wait?.words ? ` — ${wait.words}` : '';
  if (element.textContent !== text) element.textContent = text;
  const title = wait?.why ?? '';
  if (element.title !== title) element.title = title;
}

function onAnswer(answer) {
  page.answers += 1;
  page.last = answer;
  const refused = answer.error !== null;  // no configuration in use: nothing recognised, the refusal shown
  const sent = unanswered.shift();
  if (sent) {
    page.latencyMs.push(performance.now() - sent.at);
    if (handsOnTheirSides(answer, sent.frame)) page.bothHands += 1;
  }
  for (const e of answer.events) {
    page.events.push({ t_ms: answer.t_ms, id: e.id, action: e.action });
    logLine(`${(answer.t_ms / 1000).toFixed(2)} s  ${e.id} → ${e.action || '(no action)'}`, 'event');
  }
  for (const c of answer.controls) logLine(`${(answer.t_ms / 1000).toFixed(2)} s  control: ${c}`, 'control');
  answer.active.forEach((on, i) => {
    const li = $('lights').children[i];
    if (li) li.classList.toggle('on', on);
    const why = li?.querySelector('.why');
    showWaiting(why, answer.waits[i]);
    if (li) li.dataset.state = answer.waits[i]?.state ?? '';
  });
  // The tracking reason in words a person acts on: come closer, face the camera, stand still, more light.
  page.lightAdvice = light.advice(answer);
  if (refused) {
    status('the configuration is refused: fix it and save, the page takes it at once', 'lost');
    if ($('error').textContent !== answer.error) showConfiguration({ ...answer, config: $('config').textContent });
  } else if (!answer.tracked) status(page.lightAdvice || answer.advice || (answer.calibrated ? 'calibrated — step into view' : 'step into view'), 'lost');
  else if (answer.outside.length) status(answer.advice, 'waiting');  // step back: which part is cut off
  else if (!answer.calibrated) status(`${answer.advice || 'stand still'} to calibrate (${Math.round(answer.progress * 100)} %)`, 'waiting');
  else status('calibrated', 'ready');
  document.body.dataset.calibrated = String(answer.calibrated);
  if (answer.calibrated && page.calibratedAt === null) page.calibratedAt = answer.t_ms;
  showKeys(answer.keys);
  page.pointer = answer.pointer;
  showPointer($('pointer'), answer.pointer, page.paused);
  const progress = answer.calibrated ? 1 : answer.progress;
  if ($('progress').value !== progress) $('progress').value = progress;
}

function connect() {
  return new Promise((resolve, reject) => {
    // Next to the page, under the run's secret path from the address orv live printed: the server takes
    // no socket anywhere else.
    const socket = new WebSocket(`ws://${location.host}${location.pathname.replace(/[^/]*$/, '')}ws`);
    socket.onmessage = (m) => {
      let message;
      try {
        message = readServerMessage(m.data);
      } catch (e) {
        page.errors.push(`unreadable message from the server: ${e.message}`);
        logLine(`server: unreadable message: ${e.message}`, 'refused');
        return;
      }
      if (message.type === 'hello') {
        tuning.setLimits(message.limits);
        page.keys = message.keys;
        showKeys(false);
        showConfiguration(message);
        page.socket = socket;
        resolve({ socket, hello: message });
      } else if (message.type === 'config') {
        showConfiguration(message);
        if (!pictureStays($('picture'), message.inputs)) page.picture = null;
        logLine(message.error ? 'configuration refused' : 'configuration reloaded', 'control');
        if (message.needs) wantTracker(message.needs);
      } else if (message.type === 'frame') {
        onAnswer(message);
      } else if (message.type === 'recording') {
        showRecording(message);
      } else if (message.type === 'save') {
        showSave(message);
      } else if (message.type === 'checks') {
        page.checks = message;
        showChecks(message, $('checks'));
      } else if (message.type === 'binding') {
        showBinding(message, $('lights'));
      } else if (message.type === 'tune') {
        page.tune = message;
        tuning.answer(message);
      } else if (message.type === 'picture') {
        page.picture = message;
        showPicture(message, $('picture'));
      } else if (message.type === 'profile') {
        showProfile($('profile'), message);
        logLine(profileText(message), 'control');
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

// The trackers' default inference runs on WebGL; a software renderer makes it about ten times slower
// than their CPU inference, so the page asks for CPU inference there (or when ?cpu=1 says so).
function softwareRenderer() {
  const forced = new URLSearchParams(location.search).get('cpu');
  if (forced !== null) return forced !== '0';
  const gl = document.createElement('canvas').getContext('webgl');
  if (!gl) return true;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  return /swiftshader|llvmpipe|software/i.test(renderer);
}

const cpu = softwareRenderer();
// With a software renderer the picture is drawn in CPU memory: on the renderer's GL canvas each frame's
// drawing queued with the trackers' GL work (the body-only page ran at 17 frames/s instead of 21).
const view = new View($('view'), { inMemory: cpu });
// The studio's tuning panels and the regions on their own layer over the picture.
const tuning = new InputEditor({
  box: $('tune'), layer: $('tune-layer'), view, send: (text) => page.socket?.send(text),
  undo: $('undo'), redo: $('redo'), status: $('tune-status'),
});
const override = new URLSearchParams(location.search).get('tracker');
let running = null;    // the tracker in use
let replacement = null;  // a tracker started for a reloaded configuration, ready to take over
let wanted = null;     // the tracker the configuration asks for, and why
let warmImage = null;  // warm-up image for camera trackers; null for a video file

// The tracker that runs, which is the one chosen unless that one could not start here and fell back.
function runningChoice() {
  if (running.name === wanted.name) return wanted;
  return { name: running.name, reason: `${wanted.reason}; ${wanted.name} cannot start in this browser` };
}

function showTracker(choice, state = '') {
  $('tracker').textContent = `tracker: ${choice.name}${state}`;
  $('tracker').title = TRACKERS[choice.name]?.text ?? choice.name;
  $('reason').textContent = `${choice.reason}; ${cpu ? 'CPU' : 'WebGL'} inference`;
}

// Starts a tracker (warmed up for the camera) without stopping the one that runs.
async function prepareTracker(choice) {
  const tracker = await startTracker(choice.name, { cpu });
  if (warmImage) await tracker.warm(grab(warmImage, document.createElement('canvas'), tracker.longSide));
  return tracker;
}

// A reloaded configuration: when it needs another tracker, that one is started and warmed up while the
// old one keeps tracking, and takes over at the next frame.
function wantTracker(needs) {
  const choice = chooseTracker(needs, override);
  const current = wanted?.name;
  wanted = choice;
  if (!running || choice.name === current) {
    if (running) showTracker(choice);
    return;
  }
  showTracker(choice, ' (starting)');
  logLine(`switching the tracker to ${choice.name}`, 'control');
  prepareTracker(choice).then((tracker) => {
    if (wanted.name !== choice.name) {  // the configuration changed again meanwhile
      tracker.close();
      return;
    }
    replacement?.close();
    replacement = tracker;
  }, (e) => logLine(`the tracker ${choice.name} failed to start: ${e.message}`, 'refused'));
}

// The tracker for the next frame: a replacement takes over here, between two frames.
function tracker() {
  if (replacement) {
    const old = running;
    running = replacement;
    replacement = null;
    old.close();
    page.tracker = runningChoice();
    page.trackers.push(running.name);
    showTracker(page.tracker);
  }
  return running;
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// One tracked image: the session line goes to the server, the page draws what the tracker saw. `at` is
// when the image was captured, on the page's clock.
function process(socket, tracked, image, tMs, at) {
  const aspect = image.width / image.height;
  page.lastResults = tracked.results;
  page.trackerMs.push(tracked.ms);
  const { frame, text } = pageFrame(tracked.results, tMs, page.sent + 1, aspect);
  page.sent += 1;
  page.lastFrame = frame;
  unanswered.push({ at, frame });
  socket.send(text);
  view.frame(image, image.width, image.height);
  if (page.last) view.grid(page.last);
  view.skeleton(frame);
  page.targets = drawTargets(view, page.last, page.picture?.input ?? null);  // the input just recorded first
  light.sample(image);
  drawFraming(view, page.last, frame, page.lightAdvice);
  tuning.draw(page.last);
  const now = performance.now();
  page.trackedAt.push(now);
  showRates(now);
}

// The frame rate and latency shown, twice a second (each change repaints).
let ratesShownAt = -Infinity;
function showRates(now) {
  if (now - ratesShownAt < 500) return;
  ratesShownAt = now;
  const recent = page.trackedAt.filter((t) => t > now - 2000);
  if (recent.length > 1) setText('rate', `${((recent.length - 1) * 1000 / (recent.at(-1) - recent[0])).toFixed(1)} frames/s`);
  const latency = page.latencyMs.slice(-60);
  if (latency.length) setText('latency', `latency ${quantile(latency, 0.5).toFixed(0)} ms (p95 ${quantile(latency, 0.95).toFixed(0)} ms)`);
}

// The camera's own image, whole: an ideal width only and no resizing, so the browser neither crops it to
// another shape nor scales it; grab (trackers.js) scales the tracker's input keeping its shape.
const CAMERA = { video: { width: { ideal: 1280 }, resizeMode: { ideal: 'none' } }, audio: false };

// Camera: the tracker always takes the newest camera frame; frames that arrive while it works are
// dropped, never queued, so the page never falls behind the person. Each frame's time is its capture
// time (for frames read off the track, its arrival on the page) from the first frame on. A tracker with
// several slots (several workers) takes a new frame as soon as one slot is free; the answers go to the
// server and the screen in the order the frames were taken (camera_frames.js gives the frames).
async function runCamera(socket) {
  status('asking for the camera', 'waiting');
  const stream = await navigator.mediaDevices.getUserMedia(CAMERA);
  const source = await cameraFrames(stream, video);
  page.camera = source.size();
  view.mirror = true;
  let wake = null;
  source.onframe = () => wake?.();
  let origin = null;
  let previous = 0;
  let done = null;
  let inFlight = 0;      // frames taken whose answer is not processed yet
  let landed = null;     // wakes the loop when one is
  let order = Promise.resolve();
  let taken = 0;
  const stills = [];     // one held image per slot: a frame's image stays until it is drawn
  let failure = null;    // a tracker that failed stops the page, as on a single frame
  const settle = () => new Promise((resolve) => { landed = resolve; });
  while (socket.readyState === WebSocket.OPEN) {  // the server is gone: stop tracking
    if (failure) throw failure;
    if (page.paused || !source.newest || source.newest.number === done) {
      await new Promise((resolve) => { wake = resolve; setTimeout(resolve, 200); });
      continue;
    }
    // A new tracker takes over only once the old one has answered every frame it took.
    if (replacement) while (inFlight > 0) await settle();
    const current = tracker();
    while (inFlight >= current.slots) await settle();
    if (failure) throw failure;
    if (socket.readyState !== WebSocket.OPEN) break;
    const frame = source.newest;
    if (frame.number === done) continue;
    done = frame.number;
    const slot = taken++ % current.slots;
    stills[slot] ??= document.createElement('canvas');
    const image = await source.grab(stills[slot], current.longSide);
    origin ??= frame.at;
    const tMs = Math.max(previous, Math.round(frame.at - origin));
    previous = tMs;
    inFlight += 1;
    const answer = current.track(image);
    order = order.then(async () => {
      try {
        process(socket, await answer, image, tMs, frame.at);
      } catch (e) {
        failure ??= e;
      } finally {
        inFlight -= 1;
        landed?.();
      }
    });
  }
}

function seek(time) {
  return new Promise((resolve) => {
    video.addEventListener('seeked', () => resolve(), { once: true });
    video.currentTime = time;
  });
}

// The frame being tracked, held still, at most 640 pixels on its long side (large frames cost the
// software renderer far more than the tracker gains from them).
const still = document.createElement('canvas');

// Video file: every frame, in order, at its presentation time. The server lists the frames' times; the
// page seeks to the middle of each frame's display interval so that exactly that frame is shown.
async function runVideo(socket, info) {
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
    const current = tracker();
    const at = performance.now();
    const image = grab(video, still, current.longSide);
    process(socket, await current.track(image, times[k]), image, times[k], at);
    $('frame').textContent = `frame ${k + 1} of ${times.length}`;
  }
  while (page.answers < page.sent && socket.readyState === WebSocket.OPEN) await new Promise((r) => setTimeout(r, 20));
  page.finished = true;
  document.body.dataset.finished = 'true';
  logLine('video finished', 'control');
}

// The studio: "Record" has the server keep this page's frames (the record toggle gesture does the same);
// the first seconds are the person standing still, which the recording calibrates on, then they perform,
// and "Stop" (or the gesture again) makes the input of it, which every page then shows as any other.
const COUNTDOWN_S = 3;
let countdown = null;

function studioText(text) {
  $('studio').textContent = text;
}

function showRecording(message) {
  page.recording = message;
  clearInterval(countdown);
  countdown = null;
  if (message.state === 'recording') {
    $('record').textContent = 'Stop';
    let left = COUNTDOWN_S;
    studioText(`recording: stand still, ${left}…`);
    countdown = setInterval(() => {
      left -= 1;
      if (left > 0) {
        studioText(`recording: stand still, ${left}…`);
      } else {
        clearInterval(countdown);
        countdown = null;
        studioText('recording: perform now, then press Stop');
      }
    }, 1000);
    logLine('recording', 'control');
    return;
  }
  $('record').textContent = 'Record';
  if (message.state === 'added' && message.input === null) {
    studioText(`look-alike kept (${message.session}): it must fire nothing, see the checks`);
    logLine('recorded a look-alike', 'control');
  } else if (message.state === 'added') {
    studioText(`new input ${message.input}: try it now (its recording: ${message.session})`);
    logLine(`recorded input ${message.input}`, 'control');
  } else {
    studioText(`nothing recorded: ${message.message}`);
    logLine(`recording failed: ${message.message}`, 'refused');
  }
}

// "Save" writes the configuration file (the server keeps the previous one as FILE.bak); when the file
// changed on disk meanwhile the save is refused, and "Reload" takes the file's version instead.
function showSave(message) {
  page.save = message;
  $('reload').hidden = message.state === 'saved';
  if (message.state === 'saved') {
    studioText(`saved ${message.message}`);
    logLine('saved', 'control');
  } else if (message.state === 'changed') {
    studioText(`${message.message}: Reload takes it (dropping what was recorded since)`);
  } else {
    studioText(`not saved: ${message.message}`);
    logLine(`not saved: ${message.message}`, 'refused');
  }
}

$('save').addEventListener('click', () => page.socket?.send(pageCommand('save')));
$('reload').addEventListener('click', () => {
  page.socket?.send(pageCommand('reload'));
  $('reload').hidden = true;
  studioText('');
});

$('record').addEventListener('click', () => {
  if (!page.socket) return;
  page.socket.send(pageCommand(page.recording?.state === 'recording' ? 'stop' : 'record'));
});

$('lookalike').addEventListener('click', () => {
  if (!page.socket || page.recording?.state === 'recording') return;
  page.socket.send(pageCommand('lookalike'));
});

$('pause').addEventListener('click', () => {
  page.paused = !page.paused;
  $('pause').textContent = page.paused ? 'Resume' : 'Pause';
  showPointer($('pointer'), page.pointer, page.paused);  // no answers come while paused
});

function loadImage(src) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`${src} could not be loaded`));
    image.src = src;
  });
}

async function main() {
  try {
    status('connecting', 'waiting');
    const { socket, hello } = await connect();
    // The tracker the configuration needs is loaded, and for the camera warmed up on a still of a person,
    // before the camera opens: its first frame costs seconds, which a person standing still to calibrate
    // should not wait for.
    wanted = chooseTracker(hello.needs, override);
    showTracker(wanted, ' (loading)');
    status('loading the tracker', 'waiting');
    if (!hello.video) warmImage = await loadImage('warmup.jpg');
    running = await prepareTracker(wanted);
    page.tracker = runningChoice();
    page.trackers.push(running.name);
    showTracker(page.tracker);
    if (hello.video) await runVideo(socket, hello.video);
    else await runCamera(socket);
  } catch (e) {
    status(`stopped: ${e.message}`, 'lost');
    page.errors.push(String(e.message));
  }
}

main();
