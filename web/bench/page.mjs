// The live page itself, as a person runs it: `orv live` on a configuration, the page in headless Chromium
// with the camera faked from the squat video (360x640 at 30 frames/s), under each renderer in turn. Per
// run: frames tracked per second of camera time over 10 s, the tracker's ms per frame (median), the
// latency from a camera frame to its answer on the page (median and p95). Every round runs every
// configuration under every renderer once, so a disturbance of the machine falls on all of them alike;
// the table gives the median over the rounds.
//
//   taskset -c 0,1 node web/bench/page.mjs ORV [--rounds N] [--configurations body,hands]
//       [--renderers disable-gpu,swiftshader,default] [--queries -,?frames=video,...]
// (ORV: the built orv command; taskset: the figures are for two cores; --queries: page addresses' queries
// to run side by side, `-` for none: `?frames=video` takes the camera's frames from the <video> element,
// `?tracker=NAME` runs another tracker.)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cameraFile, fakeCamera, launch, startServer, stopServer } from '../test/page_harness.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const source = path.resolve(web, '..');
const [given, ...args] = process.argv.slice(2);
const orv = given && path.resolve(given);
if (!orv || !fs.existsSync(orv)) {
  console.error('usage: node web/bench/page.mjs ORV [--rounds N] [--configurations body,hands] [--renderers ...]');
  process.exit(2);
}
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const rounds = Number(option('rounds', '3'));
const queries = option('queries', '-').split(',').map((q) => (q === '-' ? '' : q));
const CONFIGURATIONS = { body: 'examples/squat/squat.json', hands: 'examples/fist/fist.json' };
const configurations = option('configurations', 'body,hands').split(',');
// As in the tracker benchmark: --disable-gpu, everything on SwiftShader (a desktop Chromium without a
// usable GPU), and headless Chromium without a flag.
const RENDERERS = { 'disable-gpu': ['--disable-gpu'], swiftshader: ['--use-gl=angle', '--use-angle=swiftshader'], default: [] };
const renderers = option('renderers', 'disable-gpu,swiftshader').split(',');
const MEASURED_MS = 10000;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-page-bench-'));
const camera = cameraFile(path.join(source, 'examples/squat/squats.mp4'), path.join(scratch, 'squats.y4m'),
  { filter: 'scale=360:640' });

async function runOnce(configuration, renderer, query) {
  const browser = await launch(fakeCamera(camera), ['--headless', '--no-sandbox', ...RENDERERS[renderer], '--disable-quic',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync']);
  const server = await startServer(orv, source, CONFIGURATIONS[configuration], ['--keys', 'none']);
  try {
    const page = await browser.newPage();
    await page.goto(`${server.address}${query}`);
    const wait = (predicate, arg) => page.waitForFunction(predicate, arg, { timeout: 180000, polling: 250 });
    await wait(() => window.orvLive.sent > 10);
    const start = await page.evaluate(() => ({ sent: window.orvLive.sent, answers: window.orvLive.answers, t: window.orvLive.last.t_ms }));
    await wait((s) => window.orvLive.last.t_ms >= s.t + s.ms, { ...start, ms: MEASURED_MS });
    return await page.evaluate((s) => {
      const live = window.orvLive;
      const gl = document.createElement('canvas').getContext('webgl');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      return { sent: live.sent - s.sent, ms: live.last.t_ms - s.t, latency: live.latencyMs.slice(s.answers),
        trackerMs: live.trackerMs.slice(s.sent), tracker: live.tracker.name,
        gpu: info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : 'no WebGL' };
    }, start);
  } finally {
    await browser.close();
    await stopServer(server);
  }
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const median = (values) => quantile(values, 0.5);
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');

const runs = configurations.flatMap((c) => renderers.flatMap((r) => queries.map((q) => ({ configuration: c, renderer: r, query: q, key: `${c} ${r} ${q}` }))));
const results = Object.fromEntries(runs.map((r) => [r.key, []]));
console.log(`the page on the fake camera: ${configurations.join(', ')}; renderers ${renderers.join(', ')}; ${rounds} rounds; ` +
  `cores ${os.availableParallelism?.() ?? os.cpus().length}; load average ${load()}`);
try {
  for (let round = 1; round <= rounds; ++round) {
    for (const { configuration, renderer, query, key } of runs) {
      const run = await runOnce(configuration, renderer, query);
      run.fps = run.sent * 1000 / run.ms;
      results[key].push(run);
      console.log(`round ${round} ${configuration}${query} (${run.tracker}), ${renderer} (${run.gpu}): ${run.fps.toFixed(1)} frames/s, ` +
        `tracker median ${median(run.trackerMs).toFixed(0)} ms, latency p50 ${median(run.latency).toFixed(0)} ms, ` +
        `p95 ${quantile(run.latency, 0.95).toFixed(0)} ms; load average ${load()}`);
    }
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log('\n| configuration | query | tracker | renderer | frames/s | tracker ms | latency p50 | p95 | frames/s of each round |');
console.log('|---|---|---|---|---|---|---|---|---|');
for (const { configuration, renderer, query, key } of runs) {
  const rs = results[key];
  const mid = (f) => median(rs.map(f)).toFixed(0);
  console.log(`| ${configuration} | ${query || '–'} | \`${rs[0].tracker}\` | ${renderer} | ${median(rs.map((x) => x.fps)).toFixed(1)} | ` +
    `${mid((x) => median(x.trackerMs))} | ${mid((x) => median(x.latency))} | ${mid((x) => quantile(x.latency, 0.95))} | ` +
    `${rs.map((x) => x.fps.toFixed(1)).join(', ')} |`);
}
