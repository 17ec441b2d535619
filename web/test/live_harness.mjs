// What the browser scenarios and the accuracy command share to use `orv live` as a person does: headless
// Chromium with a fake camera made from a video file, and the server started on a free port.
import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';

// No GPU, so the trackers run their CPU inference, and no traffic to outside hosts.
export const BROWSER_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-default-apps',
  '--disable-domain-reliability'];

// A browser whose camera plays `camera` (a .y4m file) when given, with `flags` in place of the usual ones.
export function launch(camera, flags = BROWSER_FLAGS) {
  const extra = camera ? ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-video-capture=${camera}`] : [];
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...flags, ...extra] });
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

// `orv live CONFIGURATION --port 0 ARGS` run in `cwd`; resolves once it prints the page's address.
export function startServer(orv, cwd, configuration, args = []) {
  const child = spawn(orv, ['live', configuration, '--port', '0', ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.errors = '';
  child.stderr.on('data', (d) => { child.errors += d; });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      child.output += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/) /.exec(child.output);
      if (m && !child.address) {
        child.address = m[1];
        resolve(child);
      }
    });
    child.on('exit', (code) => reject(new Error(`orv live exited with ${code}: ${child.errors}`)));
  });
}

export async function stopServer(child) {
  if (child.exitCode !== null) return child.exitCode;
  const exited = new Promise((resolve) => child.on('exit', resolve));
  child.kill('SIGINT');
  return exited;
}

// A fake camera file: `video` through the ffmpeg filter `filter` at a camera's 30 frames/s, its first
// frame held still for `stillMs` first, as a person stands still when the page asks.
export function fakeCamera(video, file, { filter = '', stillMs = 0 } = {}) {
  const filters = [filter, 'fps=30', stillMs > 0 ? `tpad=start_duration=${stillMs / 1000}:start_mode=clone` : '']
    .filter((f) => f).join(',');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-i', video, '-vf', filters, '-pix_fmt', 'yuv420p', file]);
  return file;
}
