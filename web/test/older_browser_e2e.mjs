// End-to-end test of `orv live` in a browser that offers neither MediaStreamTrackProcessor nor workers
// (both removed from the page before it loads): the page takes the camera's frames from its <video>
// element and runs the body tracker on the page itself, and tracks the person as it does elsewhere. The
// camera is faked from the squat video. A configuration that reads hands falls back to the holistic
// tracker there, and the page names the tracker that runs.
//
//   node web/test/older_browser_e2e.mjs ORV SOURCE_DIR WORK_DIR
//
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
import fs from 'node:fs';
import path from 'node:path';
import { MINUTE, launch, fakeCamera, cameraFile, skipUnlessChromium, check, exit, startServer, stopServer } from './page_harness.mjs';

const [orv, source, work] = process.argv.slice(2);
fs.mkdirSync(work, { recursive: true });

async function main() {
  await skipUnlessChromium();
  const camera = cameraFile(path.join(source, 'examples/squat/squats.mp4'), path.join(work, 'squats.y4m'),
    { filter: 'scale=360:640' });
  const browser = await launch(fakeCamera(camera));
  const server = await startServer(orv, source, 'examples/squat/squat.json', ['--keys', 'none']);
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
    await stopServer(server);
  }
  // A configuration that reads hands: the pose-then-hands tracker needs workers, so the page falls back
  // to the holistic one on the page and names the tracker that runs, and why, not the one it chose.
  const hands = await startServer(orv, source, 'examples/fist/fist.json', ['--keys', 'none']);
  try {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      delete window.MediaStreamTrackProcessor;
      delete window.Worker;
    });
    const page = await context.newPage();
    await page.goto(hands.address);
    await page.waitForFunction(() => window.orvLive.sent >= 5, null, { timeout: 3 * MINUTE, polling: 250 });
    const shown = await page.evaluate(() => ({ tracker: window.orvLive.tracker,
      text: document.getElementById('tracker').textContent, reason: document.getElementById('reason').textContent }));
    check(shown.tracker.name === 'holistic' && shown.text === 'tracker: holistic' && /cannot start in this browser/.test(shown.reason),
      'a tracker that cannot start falls back, and the page names the one that runs and why', JSON.stringify(shown));
    await context.close();
  } finally {
    await stopServer(hands);
    await browser.close();
    fs.rmSync(camera, { force: true });
  }
  exit();
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack}`);
  process.exit(1);
});
