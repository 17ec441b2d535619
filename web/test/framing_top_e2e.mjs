// End-to-end test of `orv live` when the hands leave the picture by its top edge: the page in headless
// Chromium with a fake camera made from public footage (web/bench/accuracy/clips.json, "arm_raise_small":
// a person in a room raises both arms above the head), cropped just above her head so that the raised
// hands go out of the picture while the head stays in. The page tells her to step back, naming the hands,
// in words and on the picture (screenshot framing-hands-top.png).
//
//   node web/test/framing_top_e2e.mjs ORV SOURCE_DIR WORK_DIR
//
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
// The clip is kept in the source tree (web/bench/accuracy/README.md).
import fs from 'node:fs';
import path from 'node:path';
import { MINUTE, cameraFile, check, exit, fakeCamera, launch, skipUnlessChromium, startServer, stopServer } from './page_harness.mjs';
import { CLIPS, footage } from '../bench/footage.mjs';

const [orv, source, work] = process.argv.slice(2);
fs.mkdirSync(work, { recursive: true });

async function main() {
  await skipUnlessChromium();
  const got = await footage(CLIPS.find((c) => c.name === 'arm_raise_small'), undefined, { fetch: false });
  if (!got.file) {
    console.log(`FAILED: the clip: ${got.missing}`);
    process.exit(1);
  }
  // In the 576x576 clip her raised wrists reach y 160 and the top of her head is at y 195, her nose at
  // 220: the picture starts at y 185.
  const camera = cameraFile(got.file, path.join(work, 'hands_top.y4m'), { filter: 'crop=iw:ih-185:0:185', stillMs: 2000 });
  const browser = await launch(fakeCamera(camera));
  const server = await startServer(orv, source, 'examples/hands_up/hands_up.json');
  try {
    const page = await (await browser.newContext({ viewport: { width: 1100, height: 820 } })).newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    await page.goto(server.address);
    let seen;
    try {
      await page.waitForFunction(() => {
        const last = window.orvLive.last;
        return last && last.outside.some((p) => p.endsWith('_hand')) && !last.outside.includes('head')
          && /step back: .*hand/.test(document.getElementById('status').textContent);
      }, null, { timeout: 3 * MINUTE, polling: 50 });
      seen = await page.evaluate(() => ({ outside: window.orvLive.last.outside, advice: window.orvLive.last.advice,
        status: document.getElementById('status').textContent }));
      await page.screenshot({ path: path.join(work, 'framing-hands-top.png') });
    } catch (e) {
      seen = await page.evaluate(() => ({ last: window.orvLive.last, status: document.getElementById('status').textContent }));
    }
    check(seen?.advice !== undefined && /^step back: the (hands|left hand|right hand) leaves? the picture$/.test(seen.advice)
      && seen.status.includes(seen.advice),
      'with the raised hands above the top of the picture the page says to step back and names the hands', JSON.stringify(seen));
  } finally {
    await stopServer(server);
    await browser.close();
    fs.rmSync(camera, { force: true });
  }
  exit();
}

main().catch((e) => {
  console.log(`FAILED: ${e.stack}`);
  process.exit(1);
});
