// What the browser tests of `orv live` and the accuracy command share, to use the page as a person does:
// Chromium started as they run it with a fake camera made from a video file, the server started on a free
// port and stopped, the checks they print and count, and waiting on the page.
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';

// No GPU, so the trackers run their CPU inference (with WebGL on the software renderer switched on, the
// body-only tracker took 93 ms per frame in the page against 40 ms without), and no traffic to outside
// hosts. Playwright gives each launch a fresh profile.
export const BROWSER_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-default-apps',
  '--disable-domain-reliability'];
export const MINUTE = 60_000;

export function launch(extra = [], flags = BROWSER_FLAGS) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...flags, ...extra] });
}

// The flags that make a video file (.y4m) the browser's camera; none for no file.
export function fakeCamera(file) {
  if (!file) return [];
  return ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${file}`];
}

// A fake camera's file: `video` through the ffmpeg filter `filter` at a camera's 30 frames/s, its first
// frame held still for `stillMs` first, as a person stands still when the page asks.
export function cameraFile(video, file, { filter = '', stillMs = 0 } = {}) {
  const filters = [filter, 'fps=30', stillMs > 0 ? `tpad=start_duration=${stillMs / 1000}:start_mode=clone` : '']
    .filter((f) => f).join(',');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-i', video, '-vf', filters, '-pix_fmt', 'yuv420p', file]);
  return file;
}

// Null when Chromium starts here, else the reason it does not.
export async function browserMissing() {
  try {
    await (await launch()).close();
    return null;
  } catch (e) {
    return e.message.split('\n')[0];
  }
}

// Exits with 77 (skipped), the reason printed, when Chromium cannot start here.
export async function skipUnlessChromium() {
  const reason = await browserMissing();
  if (reason) {
    console.log(`SKIPPED: Chromium cannot start here: ${reason}`);
    process.exit(77);
  }
}

// Each check printed as it is made; `exit` ends the run with 0 when every one passed, else 1.
export const checks = { passed: 0, failed: 0 };
export function check(condition, what, detail = '') {
  if (condition) {
    checks.passed += 1;
    console.log(`ok: ${what}`);
  } else {
    checks.failed += 1;
    console.log(`FAILED: ${what}${detail ? `\n  ${detail}` : ''}`);
  }
}
export function exit() {
  console.log(`${checks.passed} passed, ${checks.failed} failed`);
  process.exit(checks.failed === 0 ? 0 : 1);
}

// Starts `orv live CONFIGURATION` in the source folder (so the page names the example as a user would) on
// a free port and waits for the address it prints. The address carries the run's token as its path; url
// is the server's origin without it.
export function startServer(orv, source, configuration, args = [], env = process.env) {
  const child = spawn(orv, ['live', configuration, '--port', '0', ...args],
    { cwd: source, stdio: ['ignore', 'pipe', 'pipe'], env });
  child.output = '';
  child.errors = '';
  child.stderr.on('data', (d) => { child.errors += d; });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      child.output += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+)\/([0-9a-f]{32})\/ /.exec(child.output);
      if (m && !child.url) {
        child.url = m[1];
        child.token = m[2];
        child.address = `${m[1]}/${m[2]}/`;
        resolve(child);
      }
    });
    child.on('exit', (code) => reject(new Error(`orv live exited with ${code}: ${child.errors}`)));
  });
}

// Stops the server (Ctrl+C unless told otherwise) and gives its exit status.
export async function stopServer(child, signal = 'SIGINT') {
  if (child.exitCode !== null) return child.exitCode;
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.kill(signal);
  return exited;
}

export async function until(condition, ms, what) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    if (condition()) return true;
  }
  console.log(`(waited ${ms} ms for ${what})`);
  return false;
}

export function waitUntil(page, predicate, timeout, arg) {
  return page.waitForFunction(predicate, arg, { timeout, polling: 250 });
}
