// Where the hand tracker looks for each hand (web/hand_region.js): the squares from the body and from the
// hand of the frame before, a hand's points mapped back into the whole image, and which side a found hand
// belongs to.
//
//   node web/test/hand_region_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { regionFromBody, regionFromHand, stillHolds, handInImage, onItsSide, sameHand } from '../hand_region.js';

const W = 360;
const H = 640;

// A body with its left wrist (15) at `left` and right wrist (16) at `right` (x, y in 0..1), each hand's
// index and pinky points a little above its wrist.
function body(left, right) {
  const pose = Array.from({ length: 33 }, () => ({ x: 0.5, y: 0.5 }));
  const hand = (wrist, index, pinky, [x, y]) => {
    pose[wrist] = { x, y };
    pose[index] = { x: x - 0.01, y: y - 0.05 };
    pose[pinky] = { x: x + 0.01, y: y - 0.05 };
  };
  hand(15, 19, 17, left);
  hand(16, 20, 18, right);
  return pose;
}

// A hand of 21 points around (x, y), `size` wide (0..1 of the image width), its wrist (point 0) at the bottom.
function handAt(x, y, size = 0.1) {
  return Array.from({ length: 21 }, (_, i) => (i === 0 ? { x, y: y + size / 2, z: 0 }
    : { x: x + size * (((i % 5) / 4) - 0.5), y: y + size * (0.5 - Math.floor(i / 5) / 4) * (W / H), z: -0.01 }));
}

test('the square from the body holds the wrist and reaches over the fingers', () => {
  const pose = body([0.7, 0.5], [0.3, 0.5]);
  const square = regionFromBody(pose, 0, W, H);
  const [wx, wy] = [0.7 * W, 0.5 * H];
  assert.ok(square.x < wx && wx < square.x + square.size && square.y < wy && wy < square.y + square.size);
  assert.ok(square.y + square.size / 2 < wy, 'the square\'s centre lies towards the fingers');
  assert.ok(square.size >= 0.15 * H, 'no square under the smallest size');
  assert.equal(regionFromBody([], 0, W, H), null);
  assert.equal(regionFromBody(pose.map((p, i) => (i === 19 ? { x: NaN, y: 0 } : p)), 0, W, H), null);
});

test('a hand found in its square lands where it is in the image', () => {
  const region = { x: 100, y: 200, size: 120 };
  const [centre] = handInImage([{ x: 0.5, y: 0.5, z: 0.1 }], region, W, H);
  assert.ok(Math.abs(centre.x * W - 160) < 1e-9 && Math.abs(centre.y * H - 260) < 1e-9);
  assert.ok(Math.abs(centre.z - (0.1 * 120) / W) < 1e-12, 'z in units of the image width, as x');
  // Squares reach past the image's edges: points there stay outside 0..1 instead of being clamped.
  const [edge] = handInImage([{ x: 0, y: 0, z: 0 }], { x: -30, y: -30, size: 60 }, W, H);
  assert.ok(edge.x < 0 && edge.y < 0);
});

test('a square follows its hand while the hand stays in its middle', () => {
  const hand = handAt(0.5, 0.5);
  const square = regionFromHand(hand, W, H);
  const cases = [
    { what: 'the hand\'s own square', region: square, holds: true },
    { what: 'a square the hand has moved to the edge of', region: { ...square, x: square.x + square.size * 0.4 }, holds: false },
    { what: 'a square far larger than the hand', region: { ...square, size: square.size * 4 }, holds: false },
    { what: 'no square', region: null, holds: false },
  ];
  for (const { what, region, holds } of cases) assert.equal(stillHolds(hand, region, W, H), holds, what);
  assert.equal(regionFromHand(hand.slice(1), W, H), null);
});

test('a hand keeps its side', () => {
  const apart = body([0.7, 0.5], [0.3, 0.5]);
  const meeting = body([0.52, 0.5], [0.48, 0.5]);
  // handAt puts the hand's wrist 0.05 below the point given: these hands have theirs at a body wrist.
  const wristAt = ([x, y]) => handAt(x, y);
  const cases = [
    { what: 'at its own wrist', pose: apart, hand: wristAt([0.7, 0.45]), side: 0, mine: true },
    { what: 'at the other wrist', pose: apart, hand: wristAt([0.3, 0.45]), side: 0, mine: false },
    { what: 'the hands meeting, at its own wrist', pose: meeting, hand: wristAt([0.515, 0.45]), side: 0, mine: true },
    { what: 'no body wrists', pose: [], hand: wristAt([0.3, 0.45]), side: 0, mine: true },
  ];
  for (const { what, pose, hand, side, mine } of cases) assert.equal(onItsSide(hand, side, pose, W, H), mine, what);
});

test('one hand found by both squares is one hand', () => {
  const a = handAt(0.5, 0.5);
  assert.equal(sameHand(a, a.map((p) => ({ ...p, x: p.x + 0.001 })), W, H), true);
  assert.equal(sameHand(a, handAt(0.6, 0.5), W, H), false);
});
