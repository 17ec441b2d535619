// End-to-end test of tuning an input in the studio, as a person does it: the page in headless Chromium
// on the squat video (every frame tracked, so the grid is there to draw on), the squat counter with its
// own recording kept beside it. The region's top edge dragged down with the mouse until the recording no
// longer fires the input (the check table says so), a hold time typed into its field, a cooldown out of
// range refused with the library's words next to its field, Undo, the arrow keys on the picture moving
// the region back up until the check passes, Save: `orv check` takes the file, which holds the new values.
//
//   node web/test/studio_tune_e2e.mjs ORV SOURCE_DIR WORK_DIR
//
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when Chromium cannot start here.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { MINUTE, launch, skipUnlessChromium, check, checks, exit, startServer as startOrv, stopServer } from './page_harness.mjs';

const [orv, source, work] = process.argv.slice(2);
const footage = path.join(source, 'examples/squat/squats.mp4');
fs.mkdirSync(work, { recursive: true });

const startServer = ([configuration, ...args]) => startOrv(orv, source, configuration, args);

function waitUntil(page, predicate, timeout, arg) {
  return page.waitForFunction(predicate, arg, { timeout, polling: 100 });
}

// The studio's pictures in docs/: written there when ORV_WRITE_SCREENSHOTS is set (after a deliberate
// change of the page), into the work folder otherwise, so that every run takes them.
async function screenshot(page, name) {
  const folder = process.env.ORV_WRITE_SCREENSHOTS ? path.join(source, 'docs/images') : work;
  fs.mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

async function tune(browser) {
  const file = path.join(work, 'tune.json');
  fs.rmSync(`${file}.sessions`, { recursive: true, force: true });
  fs.rmSync(`${file}.bak`, { force: true });
  fs.copyFileSync(path.join(source, 'examples/squat/squat.json'), file);
  fs.mkdirSync(`${file}.sessions`);
  fs.copyFileSync(path.join(source, 'examples/squat/squats.jsonl'), `${file}.sessions/squat.jsonl`);
  const server = await startServer([file, '--video', footage]);
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await page.goto(server.address);
    await waitUntil(page, () => window.orvLive.finished === true && window.orvLive.last?.calibration_grid, 5 * MINUTE);
    const table = () => page.evaluate(() => [...document.querySelectorAll('#checks tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)));
    const before = await table();
    check(before.length === 1 && before[0][3] === 'pass', 'the squat counter\'s own recording passes its check before tuning', JSON.stringify(before));

    // The region chosen with its button, then its top edge dragged three cells and a half down with the mouse.
    await page.getByRole('button', { name: /^region head_low of nose/ }).click();
    const at = (gx, gy) => page.evaluate(([x, y]) => {
      const [x0, y0, xx, xy, yx, yy] = window.orvLive.last.calibration_grid.to_image;
      const r = document.getElementById('tune-layer').getBoundingClientRect();
      return [r.left + (x0 + x * xx + y * yx) * r.width, r.top + (y0 + x * xy + y * yy) * r.height];
    }, [gx, gy]);
    const [fromX, fromY] = await at(4.5, 7);
    const [toX, toY] = await at(4.5, 10.6);
    await page.mouse.move(fromX, fromY);
    await page.mouse.down();
    await page.mouse.move(toX, toY, { steps: 8 });
    await screenshot(page, 'studio-tune');
    await page.mouse.up();
    await waitUntil(page, () => window.orvLive.tune?.field === 'cell' && window.orvLive.checks?.rows[0]?.pass === false, MINUTE);
    const cell = () => page.evaluate(() => JSON.stringify(window.orvLive.inputs[0].steps[0].cells[0].cell));
    const moved = { cell: await cell(), button: await page.locator('button.region').textContent() };
    const afterDrag = await table();
    check(errors.length === 0 && moved.cell === '[-9,11,27,7]' && /27×7 at -9, 11/.test(moved.button) &&
      afterDrag[0][3] === 'fail' && afterDrag[0][2] === 'nothing',
      'the region\'s top edge dragged down by whole cells is taken, and the check table shows the recording no longer fires it',
      JSON.stringify({ errors, moved, afterDrag }));

    // The hold time, typed into its field.
    const hold = page.getByLabel('hold time of step down (ms)');
    await hold.fill('300');
    await hold.press('Enter');
    await waitUntil(page, () => window.orvLive.tune?.field === 'hold_ms', MINUTE);
    const held = await page.evaluate(() => ({ tune: window.orvLive.tune, hold: window.orvLive.inputs[0].steps[0].hold_ms }));
    check(errors.length === 0 && held.tune.state === 'applied' && held.hold === 300, 'a hold time typed into its field is taken',
      JSON.stringify({ errors, held }));

    // A cooldown out of the schema's range: the library's message next to the field, the value in use kept.
    const cooldown = page.getByLabel('cooldown (ms)');
    await cooldown.fill('20000');
    await cooldown.press('Enter');
    await waitUntil(page, () => window.orvLive.tune?.field === 'cooldown_ms', MINUTE);
    const refused = await page.evaluate(() => ({
      said: document.querySelector('[data-field="cooldown_ms"]').parentElement.querySelector('.tune-answer').textContent,
      value: document.querySelector('[data-field="cooldown_ms"]').value,
    }));
    check(/inputs\[0\]\.cooldown_ms: Expected a bounded integer \(allowed: 0 to 10000\)/.test(refused.said) && refused.value === '2000',
      'a cooldown out of range is refused with the library\'s message next to its field, which shows the value in use again',
      JSON.stringify(refused));

    // Undo takes the hold time back; Redo is offered.
    await page.getByRole('button', { name: 'Undo' }).click();
    await waitUntil(page, () => window.orvLive.inputs[0].steps[0].hold_ms === 0, MINUTE);
    const undone = { hold: await hold.inputValue(), redo: await page.getByRole('button', { name: 'Redo' }).isEnabled() };
    check(undone.hold === '0' && undone.redo, 'Undo takes the hold time back, in its field too, and offers Redo', JSON.stringify(undone));

    // On the picture, with the keyboard: the arrow keys move the chosen region a cell at a time; two cells
    // up, the head reaches it again and the check passes. A new change leaves nothing to redo.
    await page.locator('#tune-layer').focus();
    await page.keyboard.press('ArrowUp');
    await waitUntil(page, () => JSON.stringify(window.orvLive.inputs[0].steps[0].cells[0].cell) === '[-9,10,27,7]', MINUTE);
    await page.keyboard.press('ArrowUp');
    await waitUntil(page, () => window.orvLive.checks?.rows[0]?.pass === true, MINUTE);
    const keyed = { cell: await cell(), redo: await page.getByRole('button', { name: 'Redo' }).isDisabled(), table: await table() };
    check(errors.length === 0 && keyed.cell === '[-9,9,27,7]' && keyed.redo && keyed.table[0][3] === 'pass',
      'the arrow keys on the picture move the chosen region by a cell, the check table follows, and Redo is gone',
      JSON.stringify({ errors, keyed }));

    await page.getByRole('button', { name: 'Save' }).click();
    await waitUntil(page, () => window.orvLive.save?.state === 'saved', MINUTE);
    const checked = spawnSync(orv, ['check', file], { encoding: 'utf8' });
    const saved = JSON.parse(fs.readFileSync(file, 'utf8')).inputs[0];
    check(checked.status === 0 && /ok/.test(checked.stdout) && saved.steps[0].hold_ms === 0 &&
      JSON.stringify(saved.steps[0].constraints[0].cell) === '[-9,9,27,7]' && saved.cooldown_ms === 2000,
      'Save writes a file that orv check takes, holding the region as tuned and the hold time as undone',
      JSON.stringify({ check: checked.stdout + checked.stderr, saved: saved.steps[0] }));
  } catch (e) {
    console.log(`the server said:\n${server.errors.split('\n').slice(-15).join('\n')}`);
    throw e;
  } finally {
    await page.close();
    await stopServer(server);
  }
}

async function main() {
  await skipUnlessChromium();
  const browser = await launch();
  try {
    await tune(browser);
  } catch (e) {
    checks.failed += 1;
    console.log(`FAILED: ${e.stack}`);
  } finally {
    await browser.close();
  }
  exit();
}

main();
