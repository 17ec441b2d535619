// End-to-end test of `orv live` with cameras of other framings than the squat video's: the page in
// headless Chromium with a fake camera made from the squat video by ffmpeg.
//   - cropped to a webcam's head-to-chest framing that cuts off the hands: the page tells the person to
//     step back, naming the hands, in words and on the picture (screenshot framing-step-back.png);
//   - portrait and landscape: the page takes the camera's image whole, from the person's head to the feet;
//   - the squat video in --video mode, without a still lead-in: the first squat comes while she is still
//     being measured, and the page says it was not counted;
//   - a camera darkened to near black: no person is found, and the page says to turn on a light
//     (screenshot framing-too-dark.png).
//
//   node web/test/camera_e2e.mjs ORV SOURCE_DIR WORK_DIR
//
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
import fs from 'node:fs';
import path from 'node:path';
import { MINUTE, launch, fakeCamera, cameraFile, skipUnlessChromium, check, exit, startServer as startOrv, stopServer } from './page_harness.mjs';

const [orv, source, work] = process.argv.slice(2);
const config = 'examples/squat/squat.json';
const footage = path.join(source, 'examples/squat/squats.mp4');
fs.mkdirSync(work, { recursive: true });

const startServer = (args = []) => startOrv(orv, source, config, args);

// A fake camera from the squat video through an ffmpeg filter, at a camera's 30 frames/s.
const camera = (name, filter) => cameraFile(footage, path.join(work, `${name}.y4m`), { filter });

// Opens the page on a fake camera (none: null) and runs `run` on it while the server runs with `args`.
// The page keeps every text its status line showed in window.statusSeen.
async function withCamera(file, run, args = []) {
  const browser = await launch(fakeCamera(file));
  const server = await startServer(args);
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 820 } });
    await context.addInitScript(() => {
      window.statusSeen = [];
      document.addEventListener('DOMContentLoaded', () => {
        const status = document.getElementById('status');
        new MutationObserver(() => {
          if (window.statusSeen.at(-1) !== status.textContent) window.statusSeen.push(status.textContent);
        }).observe(status, { childList: true, characterData: true, subtree: true });
      });
    });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    await page.goto(server.address);
    await run(page);
  } finally {
    await stopServer(server);
    await browser.close();
  }
}

// A webcam framing, head to chest: the picture ends at 44 % of the video's height, below the face and
// shoulders and above the hands held low (the footage never lifts the hands above the head, and without
// the head the pose tracker finds no person at all, so the hands leave by the bottom edge here).
async function stepBack() {
  const file = camera('head_to_chest', 'crop=iw:ih*0.44:0:0,scale=360:-2');
  await withCamera(file, async (page) => {
    let seen = null;
    try {
      await page.waitForFunction(() => {
        const last = window.orvLive.last;
        return last && last.outside.some((p) => p.endsWith('_hand'))
          && /step back: .*hand/.test(document.getElementById('status').textContent);
      }, null, { timeout: 3 * MINUTE, polling: 50 });
      seen = await page.evaluate(() => ({ outside: window.orvLive.last.outside, advice: window.orvLive.last.advice,
        status: document.getElementById('status').textContent }));
      await page.screenshot({ path: path.join(work, 'framing-step-back.png') });
    } catch (e) {
      seen = await page.evaluate(() => ({ last: window.orvLive.last, status: document.getElementById('status').textContent }));
    }
    check(seen?.advice !== undefined && /^step back: the (head and the )?(hands|left hand|right hand) leaves? the picture$/.test(seen.advice)
      && seen.status.includes(seen.advice),
      'with the hands outside the picture the page says to step back and names the hands', JSON.stringify(seen));
  });
}

// Portrait and landscape cameras, taken whole: the page gets the camera's own shape (the session lines'
// aspect) and the tracker sees the person from head to feet (the squat video's nose near the top, ankles
// near the bottom: y 0.18 and 0.75 in the video itself).
async function wholeImage() {
  const shapes = [
    { name: 'portrait', filter: 'scale=360:640', width: 360, height: 640 },
    { name: 'landscape', filter: 'scale=360:640,pad=1138:640:(ow-iw)/2:0', width: 1138, height: 640 },
  ];
  for (const shape of shapes) {
    const session = path.join(work, `${shape.name}.jsonl`);
    fs.rmSync(session, { force: true });
    await withCamera(camera(shape.name, shape.filter), async (page) => {
      await page.waitForFunction(() => (window.orvLive.last?.t_ms ?? 0) > 4000, null, { timeout: 3 * MINUTE, polling: 250 });
      const video = await page.evaluate(() => window.orvLive.camera);
      check(video?.width === shape.width && video?.height === shape.height,
        `a ${shape.name} camera comes to the page in its own shape`, JSON.stringify(video));
    }, ['--record', session]);
    const frames = fs.readFileSync(session, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l))
      .filter((f) => f.body.length === 33);
    const aspect = frames[0]?.aspect;
    const noseTop = Math.min(...frames.map((f) => f.body[0][1]));
    const ankleBottom = Math.max(...frames.map((f) => Math.max(f.body[27][1], f.body[28][1])));
    console.log(`${shape.name}: ${frames.length} frames with a person, aspect ${aspect}, nose y from ${noseTop.toFixed(3)}, ankles y to ${ankleBottom.toFixed(3)}`);
    check(frames.length > 0 && Math.abs(aspect - shape.width / shape.height) < 0.01,
      `the ${shape.name} camera's frames are tracked whole (aspect ${(shape.width / shape.height).toFixed(3)})`, String(aspect));
    // Cropped to another shape, the portrait camera gave nose 0.083 and ankles 0.833: the picture's top
    // and bottom were cut.
    check(Math.abs(noseTop - 0.18) < 0.04 && Math.abs(ankleBottom - 0.75) < 0.04,
      `landmarks near the ${shape.name} image's top and bottom edges arrive where the video has them`,
      `nose ${noseTop}, ankles ${ankleBottom}`);
  }
}

// The squat video tracked frame by frame from its start: the first squat (1.6 s) comes before she has
// stood still long enough to be measured (5.2 s), and the page says so until calibration has finished. The
// video is bright: the page never asks for light.
async function notCounted() {
  await withCamera(null, async (page) => {
    await page.waitForFunction(() => window.orvLive.finished === true, null, { timeout: 3 * MINUTE, polling: 250 });
    const seen = await page.evaluate(() => ({ statuses: window.statusSeen, events: window.orvLive.events.map((e) => e.t_ms) }));
    console.log(`--video without a lead-in: events at ${JSON.stringify(seen.events)}`);
    check(seen.statuses.some((s) => s === 'that squat was not counted: stand still first until calibrated'),
      'a squat made while calibrating: the page says it was not counted and to stand still first', JSON.stringify(seen.statuses));
    check(!seen.statuses.some((s) => s.startsWith('too dark')), 'a bright video never asks for light', JSON.stringify(seen.statuses));
  }, ['--video', footage]);
}

// A camera darkened to near black (three seconds of the squat video, looped by the fake camera): the
// tracker finds no person, and after a while the page tells the person to turn on a light, in words and on
// the picture.
async function tooDark() {
  const file = camera('dark', 'trim=duration=3,setpts=PTS-STARTPTS,eq=brightness=-0.8,scale=360:640');
  await withCamera(file, async (page) => {
    try {
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('too dark'), null,
        { timeout: 3 * MINUTE, polling: 100 });
      await page.screenshot({ path: path.join(work, 'framing-too-dark.png') });
    } catch (e) {
      console.log(`no light advice: ${e.message.split('\n')[0]}`);
    }
    const seen = await page.evaluate(() => ({ status: document.getElementById('status').textContent,
      brightness: window.orvLive.light.brightness, tracked: window.orvLive.last?.tracked,
      statuses: window.statusSeen.slice(0, 20) }));
    console.log(`dark camera: brightness ${seen.brightness?.toFixed(1)} of 255`);
    check(seen.status === 'too dark: turn on a light or face a window' && seen.tracked === false,
      'in a dark picture with no person found the page says to turn on a light', JSON.stringify(seen));
  });
}

async function main() {
  await skipUnlessChromium();
  await stepBack();
  await wholeImage();
  await notCounted();
  await tooDark();
  exit();
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack}`);
  process.exit(1);
});
