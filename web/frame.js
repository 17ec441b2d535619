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

// Holistic's left and right hands are the person's own left and right hands (it finds them from the
// body's wrists). The packet takes them in that order, left first; the library files each hand under
// the body side whose wrist it belongs to.
export function sessionFrame(results, tMs, sequence, aspect) {
  const hands = [handOf(results.leftHandLandmarks), handOf(results.rightHandLandmarks)].filter((h) => h !== null);
  return { t_ms: Math.max(0, Math.round(tMs)), sequence, aspect, body: bodyOf(results), hands };
}

export function sessionLine(results, tMs, sequence, aspect) {
  return JSON.stringify(sessionFrame(results, tMs, sequence, aspect));
}
