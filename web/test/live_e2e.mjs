// End-to-end test of `orv live` as a person uses it: the page in headless Chromium with the camera faked
// from the real squat video, the same page playing the video file, the tracker it picks for what the
// configuration reads, and the keys it presses: printed, into an X client under Xvfb, let go however the
// page or the server ends, and never for another site's page; and the page on a configuration refused at
// start. Frame rates and latencies are printed, not asserted: they depend on the machine.
//
//   node web/test/live_e2e.mjs ORV SOURCE_DIR WORK_DIR [KEY_LOGGER]
//
// KEY_LOGGER is the X client of the key output's tests that logs the key events it receives; without it,
// or where Xvfb cannot start, the X run is skipped with the reason printed.
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { BROWSER_FLAGS, MINUTE, launch, fakeCamera, skipUnlessChromium, check, exit, startServer as startOrv, stopServer,
  until, waitUntil } from './page_harness.mjs';

const [orv, source, work, keyLogger] = process.argv.slice(2);
// The server runs in the source folder, so the page (and its screenshot) names the example as a user would.
const config = 'examples/squat/squat.json';
// Lean left and right, each held as a hold input (Left, Right): the session's lines sent by a page.
const platformer = path.join(source, 'examples/platformer/platformer.json');
const lean = fs.readFileSync(path.join(source, 'examples/platformer/lean.jsonl'), 'utf8').split('\n').filter((l) => l);
const footage = path.join(source, 'examples/squat/squats.mp4');
// A configuration that reads hands (a fist of the right hand, a v of the left as a control).
const fist = fs.readFileSync(path.join(source, 'examples/fist/fist.json'), 'utf8');
// The fake camera's still lead-in before the squats, and one pass of the file (lead-in and video).
const LEAD_IN_MS = 3000;
const PASS_MS = LEAD_IN_MS + 13000;
// Holistic's raw results for the first frame of the squat video, captured from this page: the person's
// left hand (leftHandLandmarks) is at her left wrist (body landmark 15), on the right of the image.
const recorded = JSON.parse(fs.readFileSync(path.join(source, 'web/test/holistic_results.json'), 'utf8'));
fs.mkdirSync(work, { recursive: true });

// The other ways a browser without a GPU renders, beside --disable-gpu: headless Chromium as it starts
// without a flag, and everything (canvases, video, compositing) on its software GL renderer, SwiftShader,
// as a desktop Chromium without a usable GPU runs. Their rates are printed beside the others.
const RENDERERS = {
  default: BROWSER_FLAGS.filter((f) => f !== '--disable-gpu'),
  swiftshader: [...BROWSER_FLAGS.filter((f) => f !== '--disable-gpu'), '--use-gl=angle', '--use-angle=swiftshader'],
};

// Starts the server on a free port and waits for the address it prints.
function startServer(args, { configuration = config, env = process.env } = {}) {
  return startOrv(orv, source, configuration, args, env);
}

// The key lines the print back end wrote on the server's standard output so far.
function keyLines(child) {
  return child.output.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l)).filter((l) => 'key' in l);
}

function replayEvents(session) {
  const out = execFileSync(orv, ['replay', config, session, '--quiet'], { cwd: source, encoding: 'utf8' });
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

// Opens a second socket from the page and exchanges messages on it: every message in `send`, then waits
// for as many answers.
function exchange(page, messages) {
  return page.evaluate(async (send) => {
    const socket = new WebSocket(`ws://${location.host}${location.pathname.replace(/[^/]*$/, '')}ws`);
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
  fs.rmSync(session, { force: true });  // --record makes a new file and refuses one left by an earlier run
  const server = await startServer(['--record', session, '--keys', 'print']);
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 720 } })).newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(server.address);

  await waitUntil(page, () => /stand still/.test(document.getElementById('status').textContent)
    || document.body.dataset.calibrated === 'true', 3 * MINUTE);
  const calibrating = await page.evaluate(() => ({
    text: document.getElementById('status').textContent, calibrated: document.body.dataset.calibrated }));
  check(calibrating.calibrated !== 'true' && /stand still/.test(calibrating.text),
    'before calibration the page tells the person to stand still', JSON.stringify(calibrating));
  await waitUntil(page, () => document.body.dataset.calibrated === 'true', 3 * MINUTE);
  check(true, 'the page reaches "calibrated" on the fake camera');
  const choice = await page.evaluate(() => ({ tracker: window.orvLive.tracker, shown: document.querySelector('.meta').textContent }));
  check(choice.tracker.name === 'pose' && /reads the body only/.test(choice.tracker.reason) && /tracker: pose/.test(choice.shown),
    'for a body-only configuration the page runs the body-only tracker and says why', JSON.stringify(choice));
  // The tracker is ready before the camera opens: a person standing still through the lead-in is
  // measured before the lead-in ends.
  const calibratedAt = await page.evaluate(() => window.orvLive.calibratedAt);
  check(calibratedAt !== null && calibratedAt < LEAD_IN_MS, `calibrated before the ${LEAD_IN_MS} ms still lead-in ends`,
    `first calibrated answer at ${calibratedAt} ms`);
  await waitUntil(page, () => /(to start|step \d+ of \d+|on while|fired|to go again)/
    .test(document.querySelector('#lights li .why')?.textContent ?? ''), MINUTE);
  const why = await page.textContent('#lights li .why');
  check(/(to start|step \d+ of \d+|on while|fired|to go again)/.test(why) && !/[[\]]/.test(why),
    'beside the input\'s light the page says where it stands and what it waits on, in words', why);
  const keysText = await page.textContent('#keys');
  check(keysText === 'keys: print, pressed by this page', 'the page says that its frames press the keys', keysText);
  await waitUntil(page, () => window.orvLive.events.some((e) => e.id === 'squat'), 3 * MINUTE);
  const logText = await page.textContent('#log');
  check(/squat → squat/.test(logText), 'the squat event appears in the page\'s log', logText);
  await page.screenshot({ path: path.join(work, 'live-page.png') });

  // One pass of the file in real time: its three squats, each counted once.
  await waitUntil(page, (end) => window.orvLive.last && window.orvLive.last.t_ms >= end, 3 * MINUTE, PASS_MS);
  const pass = await page.evaluate((end) => {
    const live = window.orvLive;
    const sent = live.trackedAt.length;
    const first = live.events.filter((e) => e.t_ms < end);
    return { squats: first.map((e) => e.id), at: first.map((e) => e.t_ms), sent, last: live.last.t_ms, latency: live.latencyMs, trackerMs: live.trackerMs };
  }, PASS_MS);
  check(JSON.stringify(pass.squats) === JSON.stringify(['squat', 'squat', 'squat']),
    'one real-time pass of the squat video counts exactly its three squats',
    `${JSON.stringify(pass.squats)} at ${JSON.stringify(pass.at)} ms; the page's frames are kept: orv replay ${config} ${session} --explain`);
  printRates('camera, body-only tracker, renderer --disable-gpu', pass);
  // The body-only tracker's results become session lines with 33 body points with world coordinates and
  // no hands.
  const poseFrame = await page.evaluate(async () => {
    const { sessionFrame } = await import(new URL('frame.js', location.href).href);
    return sessionFrame(window.orvLive.lastResults, 0, 1, 0.5625);
  });
  check(poseFrame.body.length === 33 && poseFrame.body[11].length === 7 && poseFrame.hands.length === 0,
    'the body-only tracker\'s results become session lines with 33 body points with world coordinates and no hands',
    JSON.stringify(poseFrame).slice(0, 300));

  // Pause, let the last answers arrive, then the recording holds exactly the frames the page was answered.
  await page.click('#pause');
  await page.waitForTimeout(1500);
  await waitUntil(page, () => window.orvLive.answers === window.orvLive.sent, MINUTE);
  const seen = await page.evaluate(() => window.orvLive.events);
  // Each squat taps Down (a single press) at the event's time, on the server's standard output.
  const pressed = keyLines(server).map((k) => `${k.t_ms} ${k.input} ${k.key} ${k.code} ${k.down ? 'down' : 'up'}`);
  const expected = seen.flatMap((e) => [`${e.t_ms} squat down 40 down`, `${e.t_ms} squat down 40 up`]);
  check(seen.length > 0 && JSON.stringify(pressed) === JSON.stringify(expected),
    '--keys print taps Down for every squat event of the page', `keys ${JSON.stringify(pressed)}\n  events ${JSON.stringify(seen)}`);
  const replayed = replayEvents(session);
  check(JSON.stringify(replayed) === JSON.stringify(seen), 'orv replay of the recorded session gives the page\'s events',
    `page ${JSON.stringify(seen)}\n  replay ${JSON.stringify(replayed)}`);

  // The person's left hand comes out as the library's left hand.
  const frame = await page.evaluate(async (results) => {
    const { sessionFrame } = await import(new URL('frame.js', location.href).href);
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

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}

// Frames per second of capture time, tracker time and camera-frame-to-answer latency (printed only).
function printRates(what, { sent, last, latency, trackerMs }) {
  console.log(`${what}: ${sent} frames in ${(last / 1000).toFixed(1)} s of camera time, ${(sent * 1000 / last).toFixed(1)} frames/s; ` +
    `tracker median ${quantile(trackerMs, 0.5).toFixed(0)} ms; latency median ${quantile(latency, 0.5).toFixed(0)} ms, ` +
    `p95 ${quantile(latency, 0.95).toFixed(0)} ms; load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

// orv live PROFILE on the fake camera: the profile's pointer follows the nose, its moves printed by the
// server, and the page shows where it stands; Pause freezes it, and the page says so.
async function pointerShown(browser) {
  const profile = path.join(work, 'squat.profile.json');
  fs.writeFileSync(profile, JSON.stringify({
    profile: 1, configuration: path.join(source, config), pointer: { source: 'nose', area: [2, -2, 7, 3] },
  }));
  const server = await startServer(['--pointer', 'print', '--keys', 'none'], { configuration: profile });
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  try {
    await page.goto(server.address);
    await waitUntil(page, () => document.body.dataset.pointer === 'following', 3 * MINUTE);
    const following = await page.textContent('#pointer');
    check(/^pointer: at \d+ % across, \d+ % down, following$/.test(following) && await page.isVisible('#pointer'),
      'with a profile the page shows where its pointer stands', following);
    const moves = server.output.split('\n').filter((l) => l.startsWith('{"t_ms":') && l.includes('"pointer"'));
    check(moves.length > 0, '--pointer print prints the pointer\'s moves from the page\'s frames', server.output.slice(0, 400));
    await page.click('#pause');
    const paused = await page.textContent('#pointer');
    check(/frozen \(page paused\)$/.test(paused) && await page.evaluate(() => document.body.dataset.pointer) === 'frozen',
      'Pause freezes the pointer and the page says why', paused);
  } finally {
    await page.close();
    await stopServer(server);
  }
}

async function videoRun(browser, run, { configuration = config, query = '' } = {}) {
  const session = path.join(work, `video-${run}.jsonl`);
  fs.rmSync(session, { force: true });
  const server = await startServer(['--video', footage, '--record', session], { configuration });
  const page = await browser.newPage();
  await page.goto(`${server.address}${query}`);
  await waitUntil(page, () => window.orvLive.finished === true, 5 * MINUTE);
  const result = await page.evaluate(() => ({
    events: window.orvLive.events, sent: window.orvLive.sent, tracker: window.orvLive.tracker.name,
    bothHands: window.orvLive.bothHands,
    trackerMs: window.orvLive.trackerMs.reduce((a, b) => a + b, 0) / window.orvLive.trackerMs.length,
  }));
  await page.close();
  await stopServer(server);
  result.session = fs.readFileSync(session, 'utf8');
  result.twoHands = result.session.split('\n').filter((l) => l && JSON.parse(l).hands.length === 2).length;
  console.log(`video ${run} (${result.tracker}): ${result.sent} frames, ${result.trackerMs.toFixed(0)} ms per frame in the tracker ` +
    `(${(1000 / result.trackerMs).toFixed(1)} frames/s); ${result.twoHands} recorded frames with two hands, ` +
    `${result.bothHands} filed at their wrists' sides`);
  return result;
}

// The same video file twice with one tracker: every frame in order, so the same events both times.
// `quiet`: the configuration fires nothing on this footage, with any tracker.
function sameTwice(first, second, tracker, { quiet = false } = {}) {
  check(first.tracker === tracker && second.tracker === tracker && first.sent === 65 && second.sent === 65,
    `in --video mode every one of the 65 frames is tracked (${tracker})`, `${first.tracker} ${first.sent} / ${second.tracker} ${second.sent}`);
  check((quiet || first.events.length > 0) && JSON.stringify(first.events) === JSON.stringify(second.events),
    `the video gives the same events on two runs (${tracker})`, `${JSON.stringify(first.events)} / ${JSON.stringify(second.events)}`);
  console.log(`video (${tracker}): events ${JSON.stringify(first.events)}`);
  // The tracker's own numbers may differ in their last digits between runs (its CPU inference is not
  // bit-reproducible under load); what must hold is the events above. Report how close the two runs were.
  const a = first.session.split('\n'), b = second.session.split('\n');
  const differing = a.filter((line, i) => line !== b[i]).length + Math.abs(a.length - b.length);
  console.log(`video (${tracker}): ${differing} of ${a.length} session lines differ between the two runs`);
}

// The page on a configuration refused at start, fed by the fake camera: every frame is answered with the
// refusal and nothing recognised, and the page throws no error on any message the server sends: the
// greeting, those answers, an error message (one of its frames is replaced by text that is not a frame),
// the configuration fixed, and refused again.
async function refusedConfiguration(browser) {
  const file = path.join(work, 'refused.json');
  fs.writeFileSync(file, '{');
  const server = await startServer([], { configuration: file });
  const context = await browser.newContext();
  await context.addInitScript(() => {
    const send = WebSocket.prototype.send;
    let sent = 0;
    WebSocket.prototype.send = function replaced(data) {
      sent += 1;
      return send.call(this, sent === 3 ? 'not a frame' : data);
    };
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.address);
  const shown = () => page.evaluate(() => ({
    error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
    status: document.getElementById('status').textContent,
    lights: document.querySelectorAll('#lights li').length,
    answers: window.orvLive.answers,
    errors: window.orvLive.errors,
    last: window.orvLive.last && { error: window.orvLive.last.error, events: window.orvLive.last.events },
  }));
  await waitUntil(page, () => window.orvLive.answers >= 10, 3 * MINUTE);
  const refused = await shown();
  check(errors.length === 0 && /refused\.json: line 1, column 2/.test(refused.error ?? '') &&
    /the configuration is refused/.test(refused.status) && /refused\.json/.test(refused.last.error ?? '') &&
    refused.errors.some((e) => /^frame 3 refused: invalid JSON/.test(e)),
    'on a configuration refused at start the page takes every answer without an error and shows the refusal',
    JSON.stringify({ errors, refused }));

  fs.copyFileSync(path.join(source, config), file);
  await waitUntil(page, () => window.orvLive.last?.error === null && document.querySelectorAll('#lights li').length === 1, MINUTE);
  const fixed = await shown();
  fs.writeFileSync(file, '{"inputs": 3}');
  await waitUntil(page, () => !document.getElementById('error').hidden, MINUTE);
  const again = await shown();
  await page.waitForTimeout(500);  // answers after the refusal
  check(errors.length === 0 && fixed.error === null && fixed.lights === 1 && !/refused/.test(fixed.status) &&
    /refused\.json/.test(again.error ?? '') && (await shown()).answers > again.answers,
    'the page takes the configuration once it is fixed, and a later refusal, without an error',
    JSON.stringify({ errors, fixed, again }));
  await context.close();
  await stopServer(server);
}

// A configuration file that does not exist yet: the page starts with no inputs and says what to do; the
// server writes nothing while the page tracks.
async function missingConfiguration(browser) {
  const file = path.join(work, 'new.json');
  fs.rmSync(file, { force: true });
  const server = await startServer([], { configuration: file });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.address);
  await waitUntil(page, () => window.orvLive.answers >= 10, 3 * MINUTE);
  const shown = await page.evaluate(() => ({
    lights: [...document.querySelectorAll('#lights li')].map((li) => li.textContent),
    error: document.getElementById('error').hidden, last: window.orvLive.last.error,
  }));
  await page.close();
  await stopServer(server);
  check(errors.length === 0 && shown.error && shown.last === null && shown.lights.length === 1 &&
    shown.lights[0] === 'no inputs yet: record one' && !fs.existsSync(file),
    'a configuration file that does not exist yet starts the page with no inputs and is not written',
    JSON.stringify({ errors, shown }));
}

// The studio's pictures in docs/: written there when ORV_WRITE_SCREENSHOTS is set (after a deliberate
// change of the page), into the work folder otherwise, so that every run takes them.
async function screenshot(page, name) {
  const folder = process.env.ORV_WRITE_SCREENSHOTS ? path.join(source, 'docs/images') : work;
  fs.mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

// The input just recorded, as the page shows it: its state in words without cells (those stay in the
// tooltip), the region it waits for drawn on the picture with its landmark marked in the input's colour,
// and `orv draw`'s drawing of it under its name.
async function newInputShown(page, errors) {
  await waitUntil(page, () => window.orvLive.targets.some((t) => t.input === 'movement_1' && t.marker), MINUTE).catch(() => {});
  const seen = await page.evaluate(() => {
    const li = document.querySelector('#lights li[data-input="movement_1"]');
    const why = li?.querySelector('.why');
    const target = window.orvLive.targets.find((t) => t.input === 'movement_1' && t.marker);
    const canvas = document.getElementById('view');
    // The marker's middle, read back from the canvas as it was drawn with this frame.
    const pixel = target ? [...canvas.getContext('2d').getImageData(Math.round(target.marker[0]), Math.round(target.marker[1]), 1, 1).data] : null;
    const image = document.querySelector('#picture img');
    return {
      words: why?.textContent ?? '', title: why?.title ?? '', target, pixel,
      width: canvas.width, height: canvas.height,
      picture: { hidden: document.getElementById('picture').hidden, loaded: image.complete && image.naturalWidth > 0,
        alt: image.alt, caption: document.querySelector('#picture figcaption').textContent },
    };
  });
  const colour = seen.target ? [1, 3, 5].map((k) => parseInt(seen.target.colour.slice(k, k + 2), 16)) : [];
  check(errors.length === 0 && /— (to start|step \d+ of \d+|to go again|fired|on while)/.test(seen.words) && !/[[\]]/.test(seen.words) &&
    /\[/.test(seen.title),
    'the new input\'s state is said in words without cells, the cells staying in its tooltip', JSON.stringify(seen));
  check(seen.target !== undefined && seen.pixel !== null && colour.every((c, k) => Math.abs(c - seen.pixel[k]) < 40) &&
    seen.target.corners.every(([x, y]) => Number.isFinite(x) && Number.isFinite(y)) &&
    seen.target.marker[0] >= 0 && seen.target.marker[0] <= seen.width && seen.target.marker[1] >= 0 && seen.target.marker[1] <= seen.height,
    'the region the new input waits for is drawn on the picture, its landmark marked in the input\'s colour', JSON.stringify(seen));
  check(!seen.picture.hidden && seen.picture.loaded && /movement_1/.test(seen.picture.alt) && /^movement_1, as orv draw draws it$/.test(seen.picture.caption),
    'the page shows orv draw\'s drawing of the new input, labelled', JSON.stringify(seen.picture));
}

// The studio as a person uses it, on the camera: from a configuration file that does not exist, "Record",
// a pass of the footage (standing still, then the squats), "Stop": the new input is live at once; "Save"
// writes the file, which `orv check` takes and whose input `orv replay` fires on the recording kept beside
// it. A second take, then the file changed on disk: "Save" is refused, the page says so and offers "Reload".
async function studio(browser) {
  const file = path.join(work, 'studio.json');
  fs.rmSync(file, { force: true });
  fs.rmSync(`${file}.bak`, { force: true });
  fs.rmSync(`${file}.sessions`, { recursive: true, force: true });
  const server = await startServer([], { configuration: file });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.address);
  await waitUntil(page, () => window.orvLive.answers >= 10, 3 * MINUTE);
  const take = async (button = 'Record', passes = 1) => {
    await page.getByRole('button', { name: button, exact: true }).click();
    await waitUntil(page, () => window.orvLive.recording?.state === 'recording', MINUTE);
    await page.waitForTimeout(5000);
    await screenshot(page, 'studio-recording');
    await page.waitForTimeout(passes * PASS_MS - 3000);  // whole passes of the looping footage, from wherever it is
    await page.getByRole('button', { name: 'Stop' }).click();
    await waitUntil(page, () => window.orvLive.recording?.state !== 'recording', MINUTE);
    return page.evaluate(() => ({
      recording: window.orvLive.recording, studio: document.getElementById('studio').textContent,
      lights: [...document.querySelectorAll('#lights li')].map((li) => li.dataset.input ?? li.textContent),
    }));
  };
  const first = await take();
  check(errors.length === 0 && first.recording.state === 'added' && first.recording.input === 'movement_1' &&
    first.lights.includes('movement_1') && /new input movement_1/.test(first.studio) && !fs.existsSync(file),
    'Record, perform and Stop add the new input to the page at once, and write no configuration file',
    JSON.stringify({ errors, first }));
  await newInputShown(page, errors);
  await screenshot(page, 'studio-new-input');
  // Its keys by pressing them: a system shortcut is refused with why, a shortcut is taken and named.
  const keyField = () => page.getByLabel('press the key for movement_1');
  const bound = () => page.locator('#lights li[data-input="movement_1"] .bound').textContent();
  await keyField().press('Alt+F4');
  await waitUntil(page, () => /refused/.test(document.querySelector('#lights li[data-input="movement_1"] .bound')?.textContent), MINUTE);
  const refusedKey = await bound();
  await keyField().press('Control+KeyK');
  await waitUntil(page, () => /control\+k/.test(document.querySelector('#lights li[data-input="movement_1"] .bound')?.textContent), MINUTE);
  const boundKey = await bound();
  const shown = await keyField().inputValue();
  check(errors.length === 0 && /refused: .*system shortcut alt\+f4/.test(refusedKey) && /keys: control\+k/.test(boundKey) && shown === 'control+k',
    'a key pressed in the input\'s field is named on the page, and a system shortcut pressed there is refused with why',
    JSON.stringify({ errors, refusedKey, boundKey, shown }));
  await screenshot(page, 'studio-key');
  const session = `${file}.sessions/movement_1.jsonl`;
  await page.getByRole('button', { name: 'Save' }).click();
  await waitUntil(page, () => window.orvLive.save?.state === 'saved', MINUTE);
  const checked = spawnSync(orv, ['check', file], { encoding: 'utf8' });
  const replayed = spawnSync(orv, ['replay', file, session, '--keys', 'print'], { encoding: 'utf8' });
  check(checked.status === 0 && /ok/.test(checked.stdout) && replayed.status === 0 && /movement_1/.test(replayed.stdout) &&
    /"key":"k","code":75,"down":true/.test(replayed.stdout) && /"key":"control","code":17,"down":true/.test(replayed.stdout),
    'Save writes a configuration that orv check takes and whose input orv replay fires on its recording, pressing its key',
    JSON.stringify({ check: checked.stdout + checked.stderr, replay: replayed.stdout.slice(0, 400) + replayed.stderr }));

  // A look-alike that is no such thing: two whole passes of the looping footage, so that wherever the take
  // begins it holds the movement recorded as movement_1, which fires on it: the table shows it failing.
  const lookalike = await take('Record a look-alike', 2);
  await waitUntil(page, () => window.orvLive.checks?.rows.length === 2, MINUTE);
  const table = await page.evaluate(() => [...document.querySelectorAll('#checks tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)));
  const tableShown = await page.getByRole('table', { name: 'Checks of the kept recordings' }).isVisible();
  check(errors.length === 0 && lookalike.recording.state === 'added' && lookalike.recording.input === null &&
    fs.existsSync(`${file}.sessions/lookalike_1.jsonl`) && tableShown && table.length === 2 &&
    table[0][0] === 'lookalike_1.jsonl' && table[0][1] === 'look-alike' &&
    table[0][2] === 'movement_1' && table[0][3] === 'fail' && /^fails: a look-alike fires movement_1/.test(table[0][4]) &&
    table[1][0] === 'movement_1.jsonl' && table[1][3] === 'pass' && table[1][4] === 'passes: fires movement_1',
    'a look-alike is kept beside the input\'s recording, and one that fires the input shows failing in the check table, in words',
    JSON.stringify({ errors, lookalike, table }));
  await screenshot(page, 'studio-checks');
  const second = await take();
  const saved = fs.readFileSync(file, 'utf8');
  const theirs = saved.replace(/\n$/, '\n\n');
  fs.writeFileSync(file, theirs);
  await waitUntil(page, () => window.orvLive.save?.state === 'changed', MINUTE);
  await page.getByRole('button', { name: 'Save' }).click();
  await waitUntil(page, () => window.orvLive.save?.state === 'refused', MINUTE);
  const refused = await page.evaluate(() => ({
    studio: document.getElementById('studio').textContent, reload: !document.getElementById('reload').hidden,
  }));
  await screenshot(page, 'studio-save-refused');
  check(errors.length === 0 && second.recording.state === 'added' && refused.reload &&
    /changed on disk since it was loaded/.test(refused.studio) && fs.readFileSync(file, 'utf8') === theirs,
    'a save over a file changed on disk is refused, said on the page with Reload offered, and the file is left as it is',
    JSON.stringify({ errors, second, refused }));
  await page.close();
  await stopServer(server);
}

// A configuration reloaded while the page tracks the camera: from the squat counter (body only) to the
// fist example (hands); the page switches to the hands tracker without reloading, and its frames carry
// both hands, each filed under the side of the body's wrist it is at.
async function trackerSwitch(browser) {
  const file = path.join(work, 'switch.json');
  fs.copyFileSync(path.join(source, config), file);
  const server = await startServer([], { configuration: file });
  const page = await (await browser.newContext()).newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(server.address);
  await waitUntil(page, () => window.orvLive.sent > 5, 3 * MINUTE);
  await page.evaluate(() => { window.notReloaded = true; });
  fs.writeFileSync(file, fist);
  await waitUntil(page, () => window.orvLive.tracker.name !== 'pose' && window.orvLive.sent > 0, 3 * MINUTE);
  const switched = await page.evaluate(() => ({ ...window.orvLive.tracker, trackers: window.orvLive.trackers,
    notReloaded: window.notReloaded, sent: window.orvLive.sent, bothHands: window.orvLive.bothHands, shown: document.querySelector('.meta').textContent,
    reason: document.querySelector('#reason').textContent }));
  check(switched.notReloaded && JSON.stringify(switched.trackers) === JSON.stringify(['pose', switched.name]) &&
    /reads hands: hand tracking is switched on \(and 2 more\)/.test(switched.reason) && switched.shown.includes(`tracker: ${switched.name}`),
    'a reloaded configuration that reads hands switches the page to the hands tracker without reloading it, and the page says why',
    JSON.stringify(switched));
  const start = await page.evaluate(() => ({ sent: window.orvLive.sent, answers: window.orvLive.answers, t: window.orvLive.last.t_ms }));
  await waitUntil(page, (s) => window.orvLive.last.t_ms >= s.t + 8000, 3 * MINUTE, start);
  const hands = await page.evaluate((s) => {
    const live = window.orvLive;
    return { sent: live.sent - s.sent, last: live.last.t_ms - s.t, latency: live.latencyMs.slice(s.answers),
      trackerMs: live.trackerMs.slice(s.sent), bothHands: live.bothHands };
  }, start);
  check(hands.bothHands > 0, 'the hands tracker\'s frames carry both hands, filed under their wrists\' sides', JSON.stringify(hands.bothHands));
  printRates(`camera, hands tracker ${switched.name}, renderer --disable-gpu`, hands);
  await page.context().close();
  await stopServer(server);
}

// The page on the fake camera with `configuration` for 3 s of camera time: it tracks, and its rates are
// printed with the renderer's name (the page's WebGL renderer as it reports it). The trackers' rates under
// each renderer are the benchmark's to measure (web/bench/trackers.mjs --renderers), over many frames.
async function cameraRates(browser, what, configuration) {
  const server = await startServer([], { configuration });
  const page = await (await browser.newContext()).newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(server.address);
  await waitUntil(page, () => window.orvLive.sent > 0, 3 * MINUTE);
  const start = await page.evaluate(() => ({ sent: window.orvLive.sent, answers: window.orvLive.answers, t: window.orvLive.last?.t_ms ?? 0 }));
  await waitUntil(page, (s) => window.orvLive.last && window.orvLive.last.t_ms >= s.t + 3000, 3 * MINUTE, start);
  const rates = await page.evaluate((s) => {
    const live = window.orvLive;
    const gl = document.createElement('canvas').getContext('webgl');
    const info = gl?.getExtension('WEBGL_debug_renderer_info');
    return { sent: live.sent - s.sent, last: live.last.t_ms - s.t, latency: live.latencyMs.slice(s.answers),
      trackerMs: live.trackerMs.slice(s.sent), tracker: live.tracker.name,
      renderer: info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : 'no WebGL' };
  }, start);
  check(rates.sent > 0, `the page tracks the camera (${what})`, JSON.stringify(rates.sent));
  printRates(`camera, ${what}, tracker ${rates.tracker} (WebGL: ${rates.renderer})`, rates);
  await page.context().close();
  await stopServer(server);
}

// A page of the server's own Origin that sends the lean session itself (no tracker): each line waits for
// its answer, up to the one where lean_left is active and Left is held; then, unless told to fall silent,
// it keeps the pose, sending the same frame every 100 ms.
async function holdLeft(page, server, keepSending) {
  await page.goto(`${server.address}live.css`);
  return page.evaluate(async ({ lines, keepSending }) => {
    const socket = new WebSocket(`ws://${location.host}${location.pathname.replace(/[^/]*$/, '')}ws`);
    let answered = null;
    socket.onmessage = (m) => {
      const answer = JSON.parse(m.data);
      if (answer.type === 'frame') answered?.(answer);
    };
    await new Promise((resolve) => { socket.onopen = resolve; });
    for (const line of lines) {
      const answer = await new Promise((resolve) => { answered = resolve; socket.send(line); });
      if (!answer.active[0]) continue;
      if (keepSending) {
        const frame = JSON.parse(line);
        setInterval(() => { frame.t_ms += 100; socket.send(JSON.stringify(frame)); }, 100);
      }
      return answer.t_ms;
    }
    return null;
  }, { lines: lean, keepSending });
}

// However the page or the server ends while Left is held, Left comes up: the page closes, the page
// stops sending frames, Ctrl+C, SIGTERM, SIGHUP.
async function keysReleased(browser) {
  const when = { 'page closed': 'the page closes', 'page silent': 'the page stops sending frames',
    SIGINT: 'orv live gets SIGINT (Ctrl+C)', SIGTERM: 'orv live gets SIGTERM', SIGHUP: 'its terminal closes (SIGHUP)' };
  for (const ending of Object.keys(when)) {
    const server = await startServer(['--keys', 'print'], { configuration: platformer });
    const page = await browser.newPage();
    const held = await holdLeft(page, server, ending !== 'page silent');
    const down = await until(() => keyLines(server).some((k) => k.key === 'left' && k.down), 10_000, 'Left down');
    const isUp = () => keyLines(server).some((k) => k.key === 'left' && !k.down);
    let code = null;
    if (ending === 'page closed') {
      await page.close();
      await until(isUp, 10_000, 'Left up');
    } else if (ending === 'page silent') {
      await until(isUp, 10_000, 'Left up');
    } else {
      code = await stopServer(server, ending);
    }
    const keys = keyLines(server).map((k) => `${k.key} ${k.down ? 'down' : 'up'}`);
    check(held === 1900 && down && JSON.stringify(keys) === JSON.stringify(['left down', 'left up']),
      `Left held from 1.9 s comes up when ${when[ending]}`,
      `held at ${held}, keys ${JSON.stringify(keys)}\n  ${server.errors}`);
    if (ending === 'page silent') {
      check(/keys let go: page 1 sent no frame for 2000 ms/.test(server.errors), 'the server says why it let the keys go', server.errors);
    }
    if (code !== null) {
      check(code === 0 && server.output.indexOf('"down":false') < server.output.indexOf('stopped after'),
        `on ${ending} the key comes up before orv live exits, with status 0`, `${code}\n${server.output}`);
    }
    if (!page.isClosed()) await page.close();
    await stopServer(server);
  }
}

// Another site's page (here a page served from a second local port) tries to drive the keys: its
// WebSocket is refused, and nothing is pressed.
async function foreignPage(browser) {
  const server = await startServer(['--keys', 'print'], { configuration: platformer });
  const site = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<!doctype html><title>another site</title>');
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const siteUrl = `http://127.0.0.1:${site.address().port}`;
  const page = await browser.newPage();
  await page.goto(`${siteUrl}/`);
  const outcome = await page.evaluate(async ({ target, lines }) => {
    const socket = new WebSocket(`${target.replace('http', 'ws')}/ws`);
    const opened = await new Promise((resolve) => {
      socket.onopen = () => resolve(true);
      socket.onclose = () => resolve(false);
    });
    if (opened) for (const line of lines) socket.send(line);
    const fetched = await fetch(`${target}/index.html`).then((r) => r.status, () => 'blocked');
    return { opened, fetched };
  }, { target: server.url, lines: lean });
  await page.waitForTimeout(500);
  await page.close();
  site.close();
  const headers = await new Promise((resolve, reject) => {
    http.get(server.address, (response) => { response.resume(); resolve(response.headers); }).on('error', reject);
  });
  check(headers['content-security-policy'] === "frame-ancestors 'none'" && headers['x-frame-options'] === 'DENY' &&
    headers['x-content-type-options'] === 'nosniff' && headers['referrer-policy'] === 'no-referrer' && !headers['set-cookie'],
    'the page may not be shown inside another site\'s frame, nor its files sniffed', JSON.stringify(headers));
  // A bookmark of the page without the run's token: a page that says where to get the address.
  const bookmark = await browser.newPage();
  const response = await bookmark.goto(`${server.url}/`);
  const bookmarkText = await bookmark.textContent('body');
  await bookmark.close();
  check(response.status() === 403 && /Copy the address from the terminal where orv live runs/.test(bookmarkText.replace(/\s+/g, ' ')),
    'the page without the token says how to get a fresh address', `${response.status()} ${bookmarkText}`);
  await stopServer(server);
  check(!outcome.opened && keyLines(server).length === 0 &&
    new RegExp(`WebSocket refused: Origin "${siteUrl}" is not this server's page`).test(server.errors),
    'a page of another site cannot open the socket and presses no key', `${JSON.stringify(outcome)}\n  ${server.output}\n  ${server.errors}`);
  check(new RegExp(`request refused: Origin "${siteUrl}"`).test(server.errors),
    'a request from another site\'s page is refused too', server.errors);
}

// A handshake for the page's WebSocket from a local program: it names the page's Origin and sends
// whatever it learned (a path, cookies).
function forgedHandshake(server, target, cookie) {
  return new Promise((resolve, reject) => {
    const request = http.request(`${server.url}${target}`, {
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: server.url, ...(cookie ? { Cookie: cookie } : {}),
      },
    });
    request.on('upgrade', (response, socket) => { socket.destroy(); resolve({ status: 101, body: '' }); });
    request.on('response', (response) => {
      let body = '';
      response.on('data', (d) => { body += d; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    request.on('error', reject);
    request.end();
  });
}

// A server on another port of 127.0.0.1 that the same browser visits after opening the page: from its
// page and its process it tries to read the secret (cookies, requests to the orv port), to learn it from
// what the browser sends it, to use it (the page's WebSocket with the page's Origin) and to replace it
// (its own cookies, which every port of 127.0.0.1 shares); the page's files load as before.
async function anotherLocalServer(browser) {
  const server = await startServer([], { configuration: platformer });
  const port = new URL(server.url).port;
  const seen = [];  // every request the other server got: its address, headers and body
  const site = http.createServer((request, response) => {
    let body = '';
    request.on('data', (d) => { body += d; });
    request.on('end', () => {
      seen.push({ url: request.url, headers: request.headers, body });
      response.writeHead(200, {
        'Content-Type': 'text/html',
        'Set-Cookie': [`orv_token_${port}=forged; Path=/`, 'orv_token=forged; Path=/', 'token=forged; Path=/'],
      });
      response.end('<!doctype html><title>another local server</title>');
    });
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const siteUrl = `http://127.0.0.1:${site.address().port}`;
  const context = await browser.newContext();
  const page = await context.newPage();
  const trouble = [];  // the orv page's failed loads and errors
  page.on('pageerror', (e) => trouble.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => trouble.push(`failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) trouble.push(`${r.status()}: ${r.url()}`); });
  await page.goto(server.address);
  await waitUntil(page, () => window.orvLive.sent > 3, 2 * MINUTE);

  const visitor = await context.newPage();
  await visitor.goto(`${siteUrl}/`);
  const learned = await visitor.evaluate(async (target) => {
    const read = (url, init) => fetch(url, init).then(async (r) => `${r.status} ${await r.text()}`, (e) => `blocked: ${e.message}`);
    return {
      cookie: document.cookie,
      referrer: document.referrer,
      page: await read(`${target}/`, { credentials: 'include' }),
      script: await read(`${target}/live.js`, { credentials: 'include' }),
      opaque: await fetch(`${target}/`, { mode: 'no-cors', credentials: 'include' }).then((r) => r.type, () => 'blocked'),
    };
  }, server.url);
  // What its page found goes to its own server, as an attacker's page would send it home.
  await visitor.evaluate((found) => fetch('/found', { method: 'POST', body: JSON.stringify(found) }), learned);
  await visitor.goto(`${siteUrl}/again`);  // the cookies it set come back with this request
  await visitor.close();
  site.close();
  const everything = JSON.stringify(seen);
  check(seen.length >= 3 && !everything.includes(server.token) && !/orv_token_\d+=(?!forged)/.test(everything),
    'the browser sends another local server no part of the secret', everything);
  check(!JSON.stringify(learned).includes(server.token) && learned.page.startsWith('blocked') &&
    learned.script.startsWith('blocked'),
    'another local server\'s page can read neither the secret nor the page\'s files', JSON.stringify(learned));
  // Its process knows only what it was sent: the cookies, which it replays with the page's Origin.
  const cookies = seen.map((r) => r.headers.cookie).filter((c) => c).join('; ');
  const forged = [await forgedHandshake(server, '/ws', cookies), await forgedHandshake(server, '/forged/ws', cookies)];
  check(forged.every((f) => f.status === 403 && /WebSocket refused: (no|wrong) token/.test(f.body)),
    'with all it learned another local server cannot open the page\'s WebSocket', JSON.stringify(forged));
  // Its cookies are in the browser now, under the orv port too; the page does not read them: its files
  // load, now and after a reload.
  const jar = await context.cookies(server.url);
  const files = await page.evaluate(() => Promise.all(['live.js', 'pose/pose.js', 'warmup.jpg']
    .map((f) => fetch(f).then(async (r) => { await r.arrayBuffer(); return r.status; }, () => 'failed'))));
  trouble.length = 0;
  const before = await page.evaluate(() => window.orvLive.sent);
  await page.reload();
  await waitUntil(page, () => window.orvLive.sent > 3, 2 * MINUTE);
  check(jar.some((c) => c.name === `orv_token_${port}`) && files.every((f) => f === 200) && trouble.length === 0 &&
    before > 0, 'after another local server set its cookies the page and all its files load as before',
    `${JSON.stringify(jar)}\n  ${files}\n  ${trouble.join('\n  ')}`);
  await context.close();
  await stopServer(server);
}

// An Xvfb server on a display of its choosing; null (with the reason printed) when it cannot start.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '640x480x24'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve) => {
    let text = '';
    const timer = setTimeout(() => resolve(null), 15_000);
    xvfb.on('error', () => resolve(null));
    xvfb.on('exit', () => resolve(null));
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
  });
  if (!display) xvfb.kill('SIGKILL');
  return display ? { xvfb, display } : null;
}

// --keys x11: the held key reaches the focused X window and comes up when the page closes.
async function x11Keys(browser) {
  if (!keyLogger || !fs.existsSync(keyLogger)) {
    console.log('SKIPPED: --keys x11: no key logger given');
    return;
  }
  const x = await startXvfb();
  if (!x) {
    console.log('SKIPPED: --keys x11: Xvfb cannot start here');
    return;
  }
  const env = { ...process.env, DISPLAY: x.display };
  const logger = spawn(keyLogger, [], { stdio: ['ignore', 'pipe', 'inherit'], env });
  let log = '';
  logger.stdout.on('data', (d) => { log += d; });
  const lines = () => log.split('\n').filter((l) => l && l !== 'ready');
  try {
    check(await until(() => log.startsWith('ready'), 20_000, 'the key logger'), 'the X key logger takes the focus');
    const server = await startServer(['--keys', 'x11'], { configuration: platformer, env });
    const page = await browser.newPage();
    await holdLeft(page, server, true);
    const pressed = await until(() => lines().includes('press Left'), 10_000, 'press Left');
    await page.close();
    await until(() => lines().includes('release Left'), 10_000, 'release Left');
    const code = await stopServer(server);
    check(pressed && code === 0 && JSON.stringify(lines()) === JSON.stringify(['press Left', 'release Left']),
      '--keys x11: the X window gets Left pressed while the page holds it and released when the page closes',
      `${JSON.stringify(lines())} ${server.errors}`);
  } finally {
    logger.kill('SIGKILL');
    x.xvfb.kill('SIGTERM');
  }
}

async function main() {
  await skipUnlessChromium();

  // The fake camera plays a file at a camera's 30 frames/s (each of the video's frames repeated). The
  // footage holds still long enough to calibrate only once, after the first squat; a real user stands
  // still first when the page asks, so the file starts with three seconds of its first frame (tpad)
  // before the squats.
  const camera = path.join(work, 'squats_still.y4m');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-i', footage, '-vf', `scale=360:640,fps=30,tpad=start_duration=${LEAD_IN_MS / 1000}:start_mode=clone`,
    '-pix_fmt', 'yuv420p', camera]);
  const browser = await launch(fakeCamera(camera));
  try {
    await keysReleased(browser);
    await foreignPage(browser);
    await anotherLocalServer(browser);
    await x11Keys(browser);
    await missingConfiguration(browser);
    await studio(browser);
    await refusedConfiguration(browser);
    await cameraRun(browser);
    await pointerShown(browser);
    await trackerSwitch(browser);
    // The video file with each tracker, twice.
    const body = [await videoRun(browser, 1), await videoRun(browser, 2)];
    sameTwice(body[0], body[1], 'pose');
    check(body[0].twoHands === 0, 'the body-only tracker sends no hands');
    const holistic = [await videoRun(browser, 3, { query: '?tracker=holistic' }), await videoRun(browser, 4, { query: '?tracker=holistic' })];
    sameTwice(holistic[0], holistic[1], 'holistic');
    // Two holistic trackers taking frames in turn (a choice for hands).
    const pair = [await videoRun(browser, 5, { query: '?tracker=holistic-x2' }), await videoRun(browser, 6, { query: '?tracker=holistic-x2' })];
    sameTwice(pair[0], pair[1], 'holistic-x2');
    // The fist example reads hands: the page picks the hands tracker (the body, then each hand in the square
    // the body gives), which gives the same events on every run, and whose recorded frames carry both
    // hands, filed under their sides, as often as Holistic's. Holistic's own two runs can differ by a
    // frame (a hand at the edge of detection; its CPU inference is not bit-reproducible), so "as often"
    // is at least nine in ten of the frames of Holistic's better run.
    const fistFile = path.join(work, 'fist.json');
    fs.writeFileSync(fistFile, fist);
    const fistRuns = [await videoRun(browser, 7, { configuration: fistFile }), await videoRun(browser, 8, { configuration: fistFile })];
    // The squat footage holds no fist and no "v": Holistic fires nothing on it either.
    sameTwice(fistRuns[0], fistRuns[1], 'pose-hands-lite', { quiet: true });
    const [hands] = fistRuns;
    const best = Math.max(holistic[0].bothHands, holistic[1].bothHands);
    check(hands.tracker !== 'pose' && hands.twoHands >= hands.bothHands && hands.bothHands >= 0.9 * best && best > 0,
      'for the fist example the hands tracker gives both hands on their sides in as many frames as Holistic',
      `${hands.tracker}: ${hands.twoHands} two-hand frames, ${hands.bothHands} on their sides; holistic: ${holistic.map((h) => `${h.twoHands}, ${h.bothHands}`).join(' / ')}`);
  } catch (e) {
    check(false, 'the run completes', e.stack);
  } finally {
    await browser.close();
  }
  // The body-only and the hands configuration on the fake camera under the other renderers.
  try {
    fs.writeFileSync(path.join(work, 'fist.json'), fist);
    for (const [name, flags] of Object.entries(RENDERERS)) {
      const other = await launch(fakeCamera(camera), flags);
      try {
        await cameraRates(other, `body only, renderer ${name}`, config);
        await cameraRates(other, `hands, renderer ${name}`, path.join(work, 'fist.json'));
      } finally {
        await other.close();
      }
    }
  } catch (e) {
    check(false, 'the runs under the other renderers complete', e.stack);
  } finally {
    fs.rmSync(camera, { force: true });
  }
  exit();
}

main();
