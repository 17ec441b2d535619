// Hand-seen wrists on recorded frames: the fist example's session turned into a webcam framing, where
// the pose tracker doubts the wrist of the hand the hand tracker sees (visibility 0.3). Fused, the
// fist input fires in `orv replay`; as the pose alone reported it, it does not.
// Usage: node fusion_test.mjs [ORV_TOOL WORK_DIR] (without them only the fusion function is tested).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fuseWrists } from '../frame.js';

const root = new URL('../../', import.meta.url).pathname;
const [tool, work] = process.argv.slice(2);

const WRIST = { left: 15, right: 16 };
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
// The side a hand tracker files the hand under: the body wrist nearest the hand's wrist.
const sideOf = (frame, hand) =>
  (distance(frame.body[WRIST.left], hand[0]) < distance(frame.body[WRIST.right], hand[0]) ? 'left' : 'right');

const recorded = readFileSync(join(root, 'examples/fist/grab.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const webcam = recorded.map((frame) => {
  const copy = structuredClone(frame);
  for (const hand of frame.hands) copy.body[WRIST[sideOf(frame, hand)]][3] = 0.3;
  return { frame: copy, sides: frame.hands.map((hand) => sideOf(frame, hand)) };
});
assert.ok(webcam.some(({ frame }) => frame.hands.length > 0), 'the example has frames with a hand');
const fused = webcam.map(({ frame, sides }) => fuseWrists(structuredClone(frame), sides));

// A table of single frames: what is fused and what is left as the pose reported it.
const base = recorded.find((f) => f.hands.length === 1);
const right = base.hands[0];
const point = (x, y, v) => [x, y, 0, v, 0.1, 0.2, 0.3];
const cases = [
  { what: 'doubted wrist', wrist: point(0.4, 0.3, 0.3), hand: right, fused: ['right_wrist'] },
  { what: 'wrist off the top', wrist: point(0.4, -0.02, 0.9), hand: right, fused: ['right_wrist'] },
  { what: 'wrist not reported', wrist: null, hand: right, fused: ['right_wrist'] },
  { what: 'trusted wrist', wrist: point(0.4, 0.3, 0.9), hand: right, fused: undefined },
  { what: 'hand wrist off the image', wrist: point(0.4, 0.3, 0.3), hand: [[0.4, 1.05, 0], ...right.slice(1)], fused: undefined },
];
for (const c of cases) {
  const frame = structuredClone(base);
  frame.body[16] = c.wrist;
  frame.hands = [c.hand];
  const out = fuseWrists(frame, ['right']);
  assert.deepEqual(out.fused, c.fused, c.what);
  if (c.fused) {
    assert.deepEqual(out.body[16].slice(0, 2), c.hand[0].slice(0, 2), `${c.what}: placed at the hand's wrist`);
    assert.equal(out.body[16][3], 1, c.what);
    if (c.wrist) assert.deepEqual(out.body[16].slice(4), [0.1, 0.2, 0.3], `${c.what}: the pose's world point kept`);
  } else {
    assert.deepEqual(out.body[16], c.wrist, `${c.what}: untouched`);
  }
}
// A hand of no side, and a frame without a person, are left alone.
assert.equal(fuseWrists(structuredClone(webcam.find(({ frame }) => frame.hands.length)).frame, [null]).fused, undefined);
assert.equal(fuseWrists({ body: [], hands: [right] }, ['right']).fused, undefined);
assert.ok(fused.filter((f) => f.fused).length === webcam.filter(({ frame }) => frame.hands.length).length,
  'every frame with a hand in the webcam variant has its wrist fused');

if (tool) {
  mkdirSync(work, { recursive: true });
  const lines = (frames) => frames.map((f) => JSON.stringify(f)).join('\n') + '\n';
  const before = join(work, 'grab_webcam.jsonl');
  const after = join(work, 'grab_webcam_fused.jsonl');
  writeFileSync(before, lines(webcam.map(({ frame }) => frame)));
  writeFileSync(after, lines(fused));
  const config = join(root, 'examples/fist/fist.json');
  const replay = (session) => execFileSync(tool, ['replay', config, session], { encoding: 'utf8' });
  const grabs = (text) => text.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l)).filter((e) => e.event === 'grab').length;
  const plain = replay(before);
  const withFusion = replay(after);
  console.log(`before fusion:\n${plain}\nafter fusion:\n${withFusion}`);
  assert.equal(grabs(plain), 0, 'the doubted wrist keeps the fist from firing');
  assert.ok(grabs(withFusion) > 0, 'the hand-seen wrist lets the fist fire');
}
console.log('fusion: ok');
