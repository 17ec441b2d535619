// A tracker's results (MediaPipe Holistic's or Pose's: the same fields, Pose without hands) turned into
// one line of the session format (docs/session-format.md), the format the server records and
// `orv replay` reads. Pure functions: the page and the tests share them.

// Holistic reports its body landmarks in world coordinates (metres, centred on the hips) under a
// minified key in this package version, Pose under the readable name.
function worldLandmarks(results) {
  return results.poseWorldLandmarks ?? results.za ?? null;
}

function finite(...values) {
  return values.every((v) => typeof v === 'number' && Number.isFinite(v));
}

function bodyOf(results) {
  const pose = results.poseLandmarks;
  if (!pose || pose.length !== 33) return [];  // no person: the library loses tracking for the frame
  const world = worldLandmarks(results);
  return pose.map((p, i) => {
    if (!finite(p.x, p.y)) return null;
    const point = [p.x, p.y, finite(p.z) ? p.z : null, p.visibility ?? 0];
    const w = world && world.length === 33 ? world[i] : null;
    if (w && finite(w.x, w.y, w.z)) point.push(w.x, w.y, w.z);
    return point;
  });
}

function handOf(landmarks) {
  if (!landmarks || landmarks.length !== 21) return null;
  if (!landmarks.every((p) => finite(p.x, p.y, p.z))) return null;
  return landmarks.map((p) => [p.x, p.y, p.z]);
}

// The library uses a body point only with visibility 0.6 or more and inside the image.
const VISIBLE = 0.6;
const WRISTS = { left: { index: 15, name: 'left_wrist' }, right: { index: 16, name: 'right_wrist' } };

function inside(x, y) {
  return x >= 0 && x <= 1 && y >= 0 && y <= 1;
}

// A body wrist the pose tracker doubts (not reported, visibility below the library's threshold, or off
// the image) placed at the wrist point of the hand the hand tracker found on that side: in a webcam
// framing a raised hand's body wrist often comes at visibility 0.2-0.5 while the hand itself is tracked.
// Only a measured point is used: the hand's own wrist, inside the image; the pose's depth and world
// coordinates stay as the pose reported them. `sides` names each hand's side ('left', 'right' or null),
// in the order of frame.hands. Returns the frame with its body changed and "fused" listing the points.
export function fuseWrists(frame, sides) {
  if (frame.body.length !== 33) return frame;
  const fused = [];
  frame.hands.forEach((hand, h) => {
    const wrist = WRISTS[sides[h]];
    if (!wrist || fused.includes(wrist.name)) return;
    const [hx, hy] = hand[0];
    if (!inside(hx, hy)) return;
    const own = frame.body[wrist.index];
    if (own && own[3] >= VISIBLE && inside(own[0], own[1])) return;
    const point = [hx, hy, own ? own[2] : null, 1];
    if (own && own.length === 7) point.push(own[4], own[5], own[6]);
    frame.body[wrist.index] = point;
    fused.push(wrist.name);
  });
  if (fused.length > 0) frame.fused = ['left_wrist', 'right_wrist'].filter((n) => fused.includes(n));
  return frame;
}

// Holistic's left and right hands are the person's own left and right hands (it finds them from the
// body's wrists). The packet takes them in that order, left first; the library files each hand under
// the body side whose wrist it belongs to.
export function sessionFrame(results, tMs, sequence, aspect) {
  const found = [[handOf(results.leftHandLandmarks), 'left'], [handOf(results.rightHandLandmarks), 'right']]
    .filter(([h]) => h !== null);
  const frame = { t_ms: Math.max(0, Math.round(tMs)), sequence, aspect, body: bodyOf(results), hands: found.map(([h]) => h) };
  return fuseWrists(frame, found.map(([, side]) => side));
}

export function sessionLine(results, tMs, sequence, aspect) {
  return JSON.stringify(sessionFrame(results, tMs, sequence, aspect));
}
