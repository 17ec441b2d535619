// How often the live page counts what a person does, on public footage of other people
// (web/bench/accuracy/clips.json, counted by eye first): each clip becomes a fake camera that holds its
// first frame still for a lead-in, as a person stands still when the page asks, then plays the clip once
// in real time; `orv live CONFIGURATION --record` serves the page in headless Chromium, and the events the
// page shows during that one pass are matched to the repetitions seen by eye. `orv replay --explain` of
// the recorded session says why each missed repetition was missed. Prints a markdown table.
//
//   node web/bench/accuracy.mjs [--orv build/release/orv] [--clips a,b] [--renderer disable-gpu|default|swiftshader]
//       [--footage DIR] [--lead-in MS] [--work DIR]
//
// --work keeps each clip's recorded session (CLIP.jsonl) in DIR, to replay or draw (orv replay --timeline).
// Clips that cannot be fetched here are listed with the reason and left out; the exit status is 0 when
// every clip was measured, 1 when one failed to run, 2 when footage was missing.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BROWSER_FLAGS, browserMissing, cameraFile, fakeCamera, launch, startServer, stopServer } from '../test/page_harness.mjs';
import { CLIPS, DEFAULT_DIR, SOURCE, footage } from './footage.mjs';
import { explainedLines, score, whyMissed } from './accuracy_score.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const orv = path.resolve(option('orv', path.join(SOURCE, 'build/release/orv')));
const names = option('clips', CLIPS.map((c) => c.name).join(',')).split(',');
const unknown = names.filter((n) => !CLIPS.some((c) => c.name === n));
if (unknown.length) {
  console.log(`no clip named ${unknown.join(', ')} in web/bench/accuracy/clips.json (there: ${CLIPS.map((c) => c.name).join(', ')})`);
  process.exit(1);
}
const RENDERERS = {
  'disable-gpu': BROWSER_FLAGS,
  default: BROWSER_FLAGS.filter((f) => f !== '--disable-gpu'),
  swiftshader: [...BROWSER_FLAGS.filter((f) => f !== '--disable-gpu'), '--use-gl=angle', '--use-angle=swiftshader'],
};
const renderer = option('renderer', 'disable-gpu');
if (!RENDERERS[renderer]) {
  console.log(`--renderer is one of ${Object.keys(RENDERERS).join(', ')}, not ${renderer}`);
  process.exit(1);
}
const footageDir = path.resolve(option('footage', DEFAULT_DIR));
const LEAD_IN_MS = Number(option('lead-in', '3000'));
const MINUTE = 60_000;

const duration = (file) => Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file],
  { encoding: 'utf8' }).trim());

// The long side at 640 pixels, the size of the squat clip the page is tested on; a camera of 1280x720 at
// 30 frames/s would make a fake camera file of gigabytes.
const SCALE = "scale='if(gt(iw,ih),640,-2)':'if(gt(iw,ih),-2,640)'";

// The page's events during one pass of the camera (lead-in and clip), its frame rate, and the session.
async function measure(clip, video, work) {
  const seconds = duration(video);
  const camera = cameraFile(video, path.join(work, `${clip.name}.y4m`), { filter: SCALE, stillMs: LEAD_IN_MS });
  const session = path.join(work, `${clip.name}.jsonl`);
  fs.rmSync(session, { force: true });
  const pass = LEAD_IN_MS + seconds * 1000;
  const browser = await launch(fakeCamera(camera), RENDERERS[renderer]);
  const server = await startServer(orv, SOURCE, clip.configuration, ['--record', session, '--keys', 'print']);
  try {
    const page = await (await browser.newContext({ viewport: { width: 1100, height: 820 } })).newPage();
    page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
    await page.goto(server.address);
    await page.waitForFunction((end) => (window.orvLive.last?.t_ms ?? 0) >= end, pass, { timeout: 5 * MINUTE, polling: 100 });
    const seen = await page.evaluate((end) => ({
      events: window.orvLive.events.filter((e) => e.t_ms < end),
      sent: window.orvLive.sent,
      last: window.orvLive.last.t_ms,
      tracker: window.orvLive.tracker.name,
    }), pass);
    return { ...seen, seconds, session, fps: seen.sent * 1000 / seen.last };
  } finally {
    await stopServer(server);
    await browser.close();
    fs.rmSync(camera, { force: true });
  }
}

// `orv replay --explain` lines of the recorded session, their times on the clip's clock in seconds.
function explained(clip, session) {
  const out = execFileSync(orv, ['replay', clip.configuration, session, '--explain'], { cwd: SOURCE, encoding: 'utf8' });
  return explainedLines(out, LEAD_IN_MS);
}

const reason = await browserMissing();
if (reason) {
  console.log(`SKIPPED: Chromium cannot start here: ${reason}`);
  process.exit(77);
}
if (!fs.existsSync(orv)) {
  console.log(`orv is not built at ${orv} (--orv PATH)`);
  process.exit(1);
}
const kept = option('work', null);
const work = kept ? path.resolve(kept) : fs.mkdtempSync(path.join(os.tmpdir(), 'orv-accuracy-'));
fs.mkdirSync(work, { recursive: true });
const rows = [];
const absent = [];
let failures = 0;
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');
console.log(`accuracy on ${names.length} clips, renderer ${renderer}, still lead-in ${LEAD_IN_MS} ms; ` +
  `${os.availableParallelism?.() ?? os.cpus().length} cores, load average ${load()}`);
for (const name of names) {
  const clip = CLIPS.find((c) => c.name === name);
  const got = await footage(clip, footageDir);
  if (!got.file) {
    absent.push(`${clip.name}: ${got.missing}`);
    console.log(`${clip.name}: footage not here, left out: ${got.missing}`);
    continue;
  }
  try {
    const seen = await measure(clip, got.file, work);
    const result = score(clip, seen.events, LEAD_IN_MS);
    const lines = explained(clip, seen.session);
    const reasons = result.missed.map((span) => `${span[0]}–${span[1]} s: ${whyMissed(clip, lines, span)}`);
    rows.push({ clip, seen, result, reasons });
    console.log(`${clip.name}: ${result.counted} counted (${clip.by_eye.length} by eye), ${result.missed.length} missed, ` +
      `${result.extra.length} extra, ${seen.fps.toFixed(1)} frames/s (${seen.tracker}); events at ` +
      `${seen.events.map((e) => `${e.id} ${((e.t_ms - LEAD_IN_MS) / 1000).toFixed(2)} s`).join(', ') || 'none'}; load average ${load()}`);
    for (const r of reasons) console.log(`  missed ${r}`);
  } catch (e) {
    failures += 1;
    console.log(`${clip.name}: FAILED: ${e.stack}`);
  }
}
if (!kept) fs.rmSync(work, { recursive: true, force: true });

const cell = (text) => String(text).replaceAll('|', '\\|');
console.log('\n| clip | movement | view | true count | counted | missed | extra | frames/s | tracker | why each miss |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const { clip, seen, result, reasons } of rows) {
  const extra = result.extra.map((e) => `${e.id} at ${e.s.toFixed(1)} s`).join(', ');
  console.log(`| \`${clip.name}\` | ${cell(clip.movement)} | ${cell(clip.view)} | ${clip.by_eye.length} | ${result.counted} | ` +
    `${result.missed.length} | ${result.extra.length}${extra ? ` (${extra})` : ''} | ${seen.fps.toFixed(1)} | \`${seen.tracker}\` | ` +
    `${cell(reasons.join('<br>') || '–')} |`);
}
for (const a of absent) console.log(`\nleft out: ${a}`);
console.log(`\nload average at the end ${load()}`);
process.exit(failures ? 1 : absent.length ? 2 : 0);
