// End-to-end test of `orv live` in a browser that offers neither MediaStreamTrackProcessor nor workers
// (both removed from the page before it loads): the page takes the camera's frames from its <video>
// element and runs the body tracker on the page itself, and tracks the person as it does elsewhere. The
// camera is faked from the squat video.
//
//   node web/test/older_browser_e2e.mjs ORV SOURCE_DIR WORK_DIR
//
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [orv, source, work] = process.argv.slice(2);
const MINUTE = 60_000;
fs.mkdirSync(work, { recursive: true });

let failed = 0;
function check(condition, what, detail = '') {
  console.log(condition ? `ok: ${what}` : `FAILED: ${what}${detail ? `\n  ${detail}` : ''}`);
  if (!condition) failed += 1;
}

function startServer(configuration) {
  const child = spawn(orv, ['live', configuration, '--port', '0', '--keys', 'none'], { cwd: source, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      output += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/) /.exec(output);
      if (m) resolve({ child, address: m[1] });
    });
    child.on('exit', (code) => reject(new Error(`orv live exited with ${code}`)));
  });
}

async function main() {
  const camera = path.join(work, 'squats.y4m');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-i', path.join(source, 'examples/squat/squats.mp4'),
    '-vf', 'scale=360:640,fps=30', '-pix_fmt', 'yuv420p', camera]);
  let browser;
  try {
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${camera}`] });
  } catch (e) {
    console.log(`SKIPPED: Chromium cannot start here: ${e.message.split('\n')[0]}`);
    process.exit(77);
  }
  const server = await startServer('examples/squat/squat.json');
  try {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      delete window.MediaStreamTrackProcessor;
      delete window.Worker;
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(server.address);
    await page.waitForFunction(() => window.orvLive.sent >= 30, null, { timeout: 3 * MINUTE, polling: 250 });
    const seen = await page.evaluate(() => ({
      missing: typeof MediaStreamTrackProcessor === 'undefined' && typeof Worker === 'undefined',
      tracker: window.orvLive.tracker.name,
      camera: window.orvLive.camera,
      playing: !document.getElementById('video').paused,
      body: window.orvLive.lastFrame.body.filter((p) => p).length,
      errors: window.orvLive.errors,
    }));
    check(seen.missing, 'the page runs without MediaStreamTrackProcessor and workers', JSON.stringify(seen));
    check(seen.playing && seen.camera?.width === 360 && seen.camera?.height === 640,
      'it takes the camera\'s frames, whole, from its video element', JSON.stringify(seen));
    check(seen.tracker === 'pose' && seen.body === 33 && seen.errors.length === 0 && errors.length === 0,
      'it runs the body tracker on the page and tracks the person\'s 33 body points', JSON.stringify({ seen, errors }));
    await context.close();
  } finally {
    server.child.kill('SIGINT');
    await browser.close();
    fs.rmSync(camera, { force: true });
  }
  console.log(failed === 0 ? 'all passed' : `${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack}`);
  process.exit(1);
});
