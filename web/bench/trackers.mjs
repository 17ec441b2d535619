// The live page's trackers side by side on the squat video: ms per frame in the tracker (median and 90th
// percentile), frames per second through it (a tracker of two workers tracks two frames at once, as the
// page feeds it), frames with all 33 body points, frames with two hands each at its own wrist. Each tracker runs in a
// fresh headless Chromium with CPU inference, on the video's 65 frames at 360x640 fed forward and back
// (129 frames, the first 10 untimed warm-up); every round runs every tracker once, so a disturbance of the
// machine falls on all of them alike. The figures are the median over the rounds.
//
//   taskset -c 0,1 node web/bench/trackers.mjs [--rounds N] [--trackers pose,holistic,...]
//       [--renderers disable-gpu,default,swiftshader] [--video FILE]
// (taskset: the figures are for two cores; the browser inherits the pinning.)
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const rounds = Number(option('rounds', '3'));
const video = option('video', path.join(web, '..', 'examples/squat/squats.mp4'));
const { TRACKERS } = await import(path.join(web, 'trackers.js'));
const names = option('trackers', Object.keys(TRACKERS).join(',')).split(',');
// How the browser renders: with --disable-gpu (the figures' old set-up), as headless Chromium starts
// without a flag, and with everything on its software GL renderer (SwiftShader: canvases, video and
// compositing too), as a desktop Chromium without a usable GPU runs. A person never sets --disable-gpu.
const RENDERERS = { 'disable-gpu': ['--disable-gpu'], default: [], swiftshader: ['--use-gl=angle', '--use-angle=swiftshader'] };
const renderers = option('renderers', Object.keys(RENDERERS).join(',')).split(',');
const WARM_UP = 10;

const frames = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-bench-'));
execFileSync('ffmpeg', ['-v', 'error', '-i', video, '-vf', 'scale=360:640', path.join(frames, '%03d.png')]);
const count = fs.readdirSync(frames).length;

const types = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png', '.html': 'text/html' };
function file(url) {
  const p = new URL(url).pathname;
  const parts = p.split('/').filter((s) => s);
  let local;
  if (parts[0] === 'frames') local = path.join(frames, parts[1]);
  else if (['pose', 'holistic', 'hands'].includes(parts[0])) local = path.join(web, 'node_modules/@mediapipe', ...parts);
  else if (parts.length === 0) return { body: '<!doctype html><title>tracker benchmark</title>', contentType: 'text/html' };
  else local = path.join(web, ...parts);
  if (!fs.existsSync(local)) return { status: 404, body: '' };
  return { body: fs.readFileSync(local), contentType: types[path.extname(local)] ?? 'application/octet-stream' };
}

async function runOnce(name, renderer) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-bench-profile-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', ...RENDERERS[renderer], '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    await browser.route('http://orv.bench/**', (route) => route.fulfill(file(route.request().url())));
    const page = browser.pages()[0] ?? await browser.newPage();
    await page.goto('http://orv.bench/');
    return await page.evaluate(async ({ name, count, warmUp }) => {
      const { startTracker, grab } = await import('/trackers.js');
      const { sessionFrame } = await import('/frame.js');
      const images = [];
      for (let k = 1; k <= count; ++k) {
        images.push(await createImageBitmap(await (await fetch(`/frames/${String(k).padStart(3, '0')}.png`)).blob()));
      }
      const order = [...images.keys(), ...[...images.keys()].reverse().slice(1)];
      const tracker = await startTracker(name, { cpu: true, base: '/' });
      // One held image per slot: a tracker with several workers takes the next frame as soon as one of
      // them is free, as the page does with the camera.
      const canvases = Array.from({ length: tracker.slots }, () => document.createElement('canvas'));
      const ms = [];
      let body = 0;
      let hands = 0;
      let started = 0;
      const inFlight = [];
      const latency = [];
      const steps = [];  // per frame, what each step took in its worker (the body, then each hand)
      const score = (out, image, k, fed) => {
        if (k < warmUp) return;
        ms.push(out.ms);
        latency.push(performance.now() - fed);
        if (out.steps) steps.push([out.steps.body, ...out.steps.hands]);
        const frame = sessionFrame(out.results, k * 200, k + 1, image.width / image.height);
        if (frame.body.length === 33 && frame.body.every((p) => p)) body += 1;
        // Both hands, the left one at the body's left wrist and the right one at its right wrist (within a
        // tenth of the image height).
        const [left, right] = frame.hands;
        const wl = frame.body[15];
        const wr = frame.body[16];
        if (left && right && wl && wr) {
          const aspect = image.width / image.height;
          const d = (h, w) => Math.hypot((h[0][0] - w[0]) * aspect, h[0][1] - w[1]);
          if (d(left, wl) < 0.1 && d(right, wr) < 0.1) hands += 1;
        }
      };
      for (let k = 0; k < order.length; ++k) {
        if (k === warmUp) {
          await Promise.all(inFlight.splice(0));
          started = performance.now();
        }
        if (inFlight.length >= tracker.slots) await inFlight.shift();
        const fed = performance.now();
        const image = grab(images[order[k]], canvases[k % tracker.slots], tracker.longSide);
        inFlight.push(tracker.track(image, k * 200).then((out) => score(out, image, k, fed)));
      }
      await Promise.all(inFlight);
      const elapsed = performance.now() - started;
      await tracker.close();
      const gl = document.createElement('canvas').getContext('webgl');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      const gpu = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : gl ? 'unknown' : 'no WebGL';
      return { ms, latency, steps, body, hands, gpu, fps: (order.length - warmUp) * 1000 / elapsed };
    }, { name, count, warmUp: WARM_UP });
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');

const runs = names.flatMap((name) => renderers.map((renderer) => ({ name, renderer, key: `${name} ${renderer}` })));
const results = Object.fromEntries(runs.map((r) => [r.key, []]));
console.log(`${names.length} trackers, renderers ${renderers.join(', ')}, ${rounds} rounds, ${count} frames fed forward and back, ` +
  `${WARM_UP} untimed; cores ${os.availableParallelism?.() ?? os.cpus().length}; load average ${load()}`);
for (let r = 1; r <= rounds; ++r) {
  for (const { name, renderer, key } of runs) {
    const run = await runOnce(name, renderer);
    results[key].push(run);
    console.log(`round ${r} ${name}, ${renderer} (${run.gpu}): median ${median(run.ms).toFixed(0)} ms, p90 ${quantile(run.ms, 0.9).toFixed(0)} ms, ` +
      `${run.fps.toFixed(1)} frames/s, latency p50 ${quantile(run.latency, 0.5).toFixed(0)} ms, p95 ${quantile(run.latency, 0.95).toFixed(0)} ms, ` +
      `body ${run.body}/${run.ms.length}, two hands ${run.hands}/${run.ms.length}` +
      (run.steps.length ? `; steps (median ms in their workers): body ${median(run.steps.map((x) => x[0])).toFixed(0)}, ` +
        `left hand ${median(run.steps.map((x) => x[1])).toFixed(0)}, right hand ${median(run.steps.map((x) => x[2])).toFixed(0)}` : '') +
      `; load average ${load()}`);
  }
}
console.log('\n| tracker (CPU inference) | renderer | ms/frame median | p90 | frames/s | latency p50 | p95 | body 33 | two hands, each at its own wrist | frames/s of each round |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const { name, renderer, key } of runs) {
  const rs = results[key];
  const n = rs[0].ms.length;
  const mid = (f) => median(rs.map(f)).toFixed(0);
  console.log(`| \`${name}\` | ${renderer} | ${mid((x) => median(x.ms))} | ${mid((x) => quantile(x.ms, 0.9))} | ` +
    `${median(rs.map((x) => x.fps)).toFixed(1)} | ${mid((x) => quantile(x.latency, 0.5))} | ${mid((x) => quantile(x.latency, 0.95))} | ` +
    `${median(rs.map((x) => x.body))}/${n} | ${TRACKERS[name].hands ? `${median(rs.map((x) => x.hands))}/${n}` : '–'} | ` +
    `${rs.map((x) => x.fps.toFixed(1)).join(', ')} |`);
}
console.log(`load average at the end ${load()}`);
fs.rmSync(frames, { recursive: true, force: true });
