// Where the hand tracker looks for each hand: a square of the image around it, from the body's wrist,
// index and pinky points, or from the hand found in the frame before. Pure functions on the trackers'
// landmark lists (x, y in 0..1 of the image); regions are in image pixels and may reach past its edges.
// The page's pose-then-hands tracker (trackers.js) and the tests share them.

// The person's own left and right hand: the body's wrist, pinky and index points of that side.
export const SIDES = [
  { wrist: 15, pinky: 17, index: 19 },
  { wrist: 16, pinky: 18, index: 20 },
];

// No region smaller than this share of the image's long side: a hand far away still gets pixels around
// it for the detector to find it in.
const SMALLEST = 0.15;

function usable(p) {
  return p && Number.isFinite(p.x) && Number.isFinite(p.y);
}

function square(cx, cy, side, width, height) {
  const size = Math.max(side, SMALLEST * Math.max(width, height));
  return { x: cx - size / 2, y: cy - size / 2, size };
}

// The hand's square from the body, the way the holistic solution derives it: the wrist, and the middle of
// the hand's knuckles between the index and pinky points (weighted to the index, nearer the middle
// finger); the square reaches from the wrist over the fingers. Null when the body has no such points.
export function regionFromBody(pose, side, width, height) {
  const points = SIDES[side];
  const wrist = pose?.[points.wrist];
  const index = pose?.[points.index];
  const pinky = pose?.[points.pinky];
  if (pose?.length !== 33 || !usable(wrist) || !usable(index) || !usable(pinky)) return null;
  const wx = wrist.x * width;
  const wy = wrist.y * height;
  const mx = ((2 * index.x + pinky.x) / 3) * width;
  const my = ((2 * index.y + pinky.y) / 3) * height;
  const reach = Math.hypot(mx - wx, my - wy);
  return square(wx + 0.6 * (mx - wx), wy + 0.6 * (my - wy), 7 * reach, width, height);
}

// The hand's square from its 21 points of the frame before: twice the larger side of their box, centred
// on it, so that the hand may move by half its size between two frames.
export function regionFromHand(hand, width, height) {
  if (hand?.length !== 21 || !hand.every(usable)) return null;
  const xs = hand.map((p) => p.x * width);
  const ys = hand.map((p) => p.y * height);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  return square((x0 + x1) / 2, (y0 + y1) / 2, 2 * Math.max(x1 - x0, y1 - y0), width, height);
}

// Whether the square a hand was found in still suits it for the next frame: the hand's box has its centre
// in the middle half of the square and fills a fifth to three fifths of it. The hand tracker follows a
// hand inside its own image from frame to frame, so a square that stays put keeps it following; one moved
// to re-centre the hand would make it search the square afresh.
export function stillHolds(hand, region, width, height) {
  if (hand?.length !== 21 || !region) return false;
  const xs = hand.map((p) => (p.x * width - region.x) / region.size);
  const ys = hand.map((p) => (p.y * height - region.y) / region.size);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const fill = Math.max(x1 - x0, y1 - y0);
  return Math.abs((x0 + x1) / 2 - 0.5) <= 0.25 && Math.abs((y0 + y1) / 2 - 0.5) <= 0.25 && fill >= 0.2 && fill <= 0.6;
}

// A hand found in the region's own image (x, y, z in 0..1 of the square) in the whole image's terms;
// z, like x, in units of the image width.
export function handInImage(hand, region, width, height) {
  return hand.map((p) => ({
    x: (region.x + p.x * region.size) / width,
    y: (region.y + p.y * region.size) / height,
    z: (p.z * region.size) / width,
  }));
}

// Whether a hand found for `side` belongs to that side: its wrist is nearer that side's body wrist than
// the other's, or at that wrist (within a fifth of the square the body gives it) when the hands meet. A
// square can hold both hands; a hand the other side's wrist owns is not this side's. Without the body's
// wrists nothing contradicts it.
export function onItsSide(hand, side, pose, width, height) {
  const own = pose?.[SIDES[side].wrist];
  const other = pose?.[SIDES[1 - side].wrist];
  if (!usable(own) || !usable(other)) return true;
  const d = (p) => Math.hypot((hand[0].x - p.x) * width, (hand[0].y - p.y) * height);
  if (d(own) <= d(other)) return true;
  const square = regionFromBody(pose, side, width, height);
  return square !== null && d(own) < square.size / 5;
}

// Whether two hands are one: their wrists within a tenth of the smaller one's size. When the hands meet,
// both squares may find the same hand.
export function sameHand(a, b, width, height) {
  const size = (h) => Math.max(...h.map((p) => Math.hypot((p.x - h[0].x) * width, (p.y - h[0].y) * height)));
  const gap = Math.hypot((a[0].x - b[0].x) * width, (a[0].y - b[0].y) * height);
  return gap < Math.min(size(a), size(b)) / 10;
}
