import { SIDES, regionFromBody, regionFromHand, stillHolds, handInImage, onItsSide, sameHand } from './hand_region.js';

// The trackers the page can run: MediaPipe's pose solution for the body alone; for the body with both
// hands, the pose solution followed by its hands solution on the squares of the image the body gives, or
// its holistic solution. Each comes from its pinned npm package, served next to the page (nothing is
// fetched from elsewhere). The page and the tracker benchmark (bench/) share this module.

// Body-only tracking costs about a third of the holistic solution's time, which also computes a face mesh
// and both hands; the page runs a hands tracker only when the configuration reads hands.
export const TRACKERS = {
  // The body trackers run in a worker: on the page, under a software GL renderer, their GL work queued
  // with the page's own drawing (20 to 24 frames/s against 29 to 30 in a worker, on two cores).
  pose: { solution: 'Pose', folder: 'pose', modelComplexity: 0, worker: true, hands: false, text: 'body: MediaPipe Pose, lite model' },
  'pose-full': { solution: 'Pose', folder: 'pose', modelComplexity: 1, worker: true, hands: false, text: 'body: MediaPipe Pose, full model' },
  // The body, then each hand in the square the body (or the hand's last frame) gives: three workers,
  // the body's and one per hand, so that both hands of one frame and the body of the next are tracked at
  // once. No face mesh, and the hand model runs on a small square instead of searching the whole frame.
  'pose-hands': { hands: true, poseThenHands: true, modelComplexity: 0, handComplexity: 1, maxHands: 1,
    fallback: 'holistic',
    text: 'body: MediaPipe Pose, lite model; then hands: MediaPipe Hands, full model, in the squares the body gives' },
  // The lite hand model, which finds a hand it follows at a lower confidence than the hands solution's
  // default (0.3 for its detector and its tracking, against 0.5): the square the body gives already says
  // where the hand is, and a hand is kept only at its own wrist. The body on the frame scaled to 320
  // pixels on its long side (the pose model's own input is 256): it costs a third less and finds all 33
  // points in as many frames; the hands' squares are cut from the whole frame.
  'pose-hands-lite': { hands: true, poseThenHands: true, modelComplexity: 0, bodyLongSide: 320, handComplexity: 0, maxHands: 1,
    handOptions: { minDetectionConfidence: 0.3, minTrackingConfidence: 0.3 },
    fallback: 'holistic',
    text: 'body: MediaPipe Pose, lite model; then hands: MediaPipe Hands, lite model, in the squares the body gives' },
  holistic: { solution: 'Holistic', folder: 'holistic', modelComplexity: 1, hands: true, text: 'body and hands: MediaPipe Holistic, full model' },
  'holistic-lite': { solution: 'Holistic', folder: 'holistic', modelComplexity: 0, hands: true, text: 'body and hands: MediaPipe Holistic, lite model' },
  // The holistic models on frames scaled to 480 pixels on their long side.
  'holistic-480': { solution: 'Holistic', folder: 'holistic', modelComplexity: 1, longSide: 480, hands: true,
    text: 'body and hands: MediaPipe Holistic, full model, 480-pixel frames' },
  'holistic-lite-480': { solution: 'Holistic', folder: 'holistic', modelComplexity: 0, longSide: 480, hands: true,
    text: 'body and hands: MediaPipe Holistic, lite model, 480-pixel frames' },
  // Two holistic trackers in two workers, taking camera frames in turn: one frame takes as long as
  // before, but two are tracked at once on two cores.
  'holistic-x2': { solution: 'Holistic', folder: 'holistic', modelComplexity: 1, workers: 2, hands: true,
    text: 'body and hands: MediaPipe Holistic, full model, two trackers taking frames in turn' },
  'holistic-lite-x2': { solution: 'Holistic', folder: 'holistic', modelComplexity: 0, workers: 2, hands: true,
    text: 'body and hands: MediaPipe Holistic, lite model, two trackers taking frames in turn' },
};
// For hands the body and then the lite hand model: twice the holistic solution's frame rate on two cores,
// with both hands at their own wrists in as many frames (docs/performance.md).
export const BODY_TRACKER = 'pose';
export const HANDS_TRACKER = 'pose-hands-lite';

// The tracker for what the configuration reads (the server's "needs"), unless `override` names one.
export function chooseTracker(needs, override) {
  if (override && TRACKERS[override]) return { name: override, reason: `chosen by ?tracker=${override}` };
  if (needs?.hands) {
    const [first, ...rest] = needs.reasons;
    return {
      name: HANDS_TRACKER,
      reason: `the configuration reads hands: ${first}${rest.length ? ` (and ${rest.length} more)` : ''}`,
    };
  }
  return { name: BODY_TRACKER, reason: 'the configuration reads the body only' };
}

const scripts = new Map();
function loadScript(src) {
  if (!scripts.has(src)) {
    scripts.set(src, new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src} could not be loaded`));
      document.head.append(script);
    }));
  }
  return scripts.get(src);
}

// Scales the image (a video element, a camera's VideoFrame, an image or canvas) to at most `longSide`
// pixels on its long side into the canvas (held still: the camera moves on while the tracker works, and
// the page draws the image the landmarks belong to). The canvas is kept in CPU memory: the trackers read
// its pixels, which from a GL-backed canvas on a software renderer costs a read-back per frame (the body
// tracker took 78 ms per frame on the page instead of 36).
export function grab(source, canvas, longSide = 640) {
  const w = source.videoWidth ?? source.displayWidth ?? source.width;
  const h = source.videoHeight ?? source.displayHeight ?? source.height;
  const factor = Math.min(1, longSide / Math.max(w, h));
  const width = Math.round(w * factor);
  const height = Math.round(h * factor);
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  canvas.getContext('2d', { willReadFrequently: true }).drawImage(source, 0, 0, width, height);
  return canvas;
}

// Loads and initialises one tracker. `base` is where the page's files are served from; `cpu` asks for CPU
// inference (a software renderer makes WebGL inference about ten times slower).
export async function startTracker(name, { cpu = true, base = '' } = {}) {
  const settings = TRACKERS[name];
  if (!settings) throw new Error(`unknown tracker "${name}"`);
  if (settings.poseThenHands) {
    // A browser that cannot run it (workers, OffscreenCanvas) gets the holistic solution instead, and
    // the page shows which one runs.
    try {
      return await startPoseThenHands(name, settings, { cpu, base });
    } catch (e) {
      console.warn(`the tracker ${name} could not start (${e.message}): ${settings.fallback} instead`);
      return startTracker(settings.fallback, { cpu, base });
    }
  }
  if (settings.workers) return startWorkers(name, settings, { cpu, base });
  if (settings.worker) {
    // A browser that cannot run the tracker in a worker runs it on the page.
    try {
      return await startWorkers(name, { ...settings, workers: 1 }, { cpu, base });
    } catch (e) {
      console.warn(`the tracker ${name} could not start in a worker (${e.message}): on the page instead`);
    }
  }
  await loadScript(`${base}${settings.folder}/${settings.folder}.js`);
  const solution = new window[settings.solution]({ locateFile: (file) => `${base}${settings.folder}/${file}` });
  solution.setOptions({ modelComplexity: settings.modelComplexity, smoothLandmarks: true, useCpuInference: cpu });
  let deliver = null;
  solution.onResults((results) => deliver?.(results));
  await solution.initialize();
  return {
    name,
    settings,
    longSide: settings.longSide ?? 640,
    // How many frames may be in the tracker at once: the caller waits for one to come out before it
    // hands in another beyond this.
    slots: 1,
    // One image in, its results out, and the time it took. The tracker smooths landmarks over time; by
    // default it takes the time of the call, which makes a video's results depend on how fast this
    // machine is. Given the frame's own time (in ms) it smooths on the video's clock, so a video gives the
    // same results on every run: the pinned holistic package's public send() does not pass a time on, its
    // inner solution object (`h`) does, as the pose package's send() does.
    async track(image, frameMs) {
      const results = new Promise((resolve) => { deliver = resolve; });
      const start = performance.now();
      const inner = solution.h;
      if (frameMs !== undefined && inner && typeof inner.send === 'function') await inner.send({ image }, frameMs);
      else await solution.send({ image });
      const r = await results;
      return { results: r, ms: performance.now() - start };
    },
    // Runs the models on `image` (a person), then on an empty frame, which loses that person, so that the
    // first real frame is tracked at once and from scratch: the first frames a tracker sees cost seconds
    // (its models start up). (The solutions' reset() would forget the person too, but starts the models
    // up again.)
    async warm(image) {
      await this.track(image);
      await this.track(image);
      await this.track(blankLike(image));
    },
    close() { return solution.close(); },
  };
}

function blankLike(image) {
  const blank = document.createElement('canvas');
  blank.width = image.width;
  blank.height = image.height;
  blank.getContext('2d').fillRect(0, 0, blank.width, blank.height);
  return blank;
}

// One tracker in a worker (tracker_worker.js). Its requests are answered one at a time, in order.
async function startWorker(settings, { cpu, base }) {
  const worker = new Worker(`${base}tracker_worker.js`);
  let answer = null;
  worker.onmessage = ({ data }) => answer?.(data);
  worker.onerror = (e) => {
    e.preventDefault();
    answer?.({ type: 'failed', message: e.message || 'the tracker worker failed' });
  };
  let queue = Promise.resolve();
  const call = (message, transfer = []) => {
    const reply = queue.then(() => new Promise((resolve, reject) => {
      answer = (data) => {
        answer = null;
        if (data.type === 'failed') reject(new Error(data.message));
        else resolve(data);
      };
      worker.postMessage(message, transfer);
    }));
    queue = reply.catch(() => {});
    return reply;
  };
  try {
    await call({ type: 'start', solution: settings.solution, folder: settings.folder, base, cpu,
      options: settings.options ?? { modelComplexity: settings.modelComplexity, smoothLandmarks: true } });
  } catch (e) {
    worker.terminate();
    throw e;
  }
  return {
    async track(image, frameMs) {
      const bitmap = image instanceof ImageBitmap ? image : await createImageBitmap(image);
      const { results, ms } = await call({ type: 'track', image: bitmap, frameMs }, [bitmap]);
      return { results, ms };
    },
    close() { worker.terminate(); },
  };
}

// Several trackers in workers, handed frames in turn: frame k goes to worker k mod n, so a video gives
// the same results on every run. Each worker smooths the landmarks of its own frames.
async function startWorkers(name, settings, options) {
  const workers = [];
  try {
    for (let i = 0; i < settings.workers; ++i) workers.push(await startWorker(settings, options));
  } catch (e) {
    workers.forEach((w) => w.close());
    throw e;
  }
  let next = 0;
  return {
    name,
    settings,
    longSide: settings.longSide ?? 640,
    slots: workers.length,
    track(image, frameMs) {
      const worker = workers[next];
      next = (next + 1) % workers.length;
      return worker.track(image, frameMs);
    },
    // Every worker sees the person and then loses them, as the single tracker's warm() does.
    async warm(image) {
      const blank = blankLike(image);
      await Promise.all(workers.map(async (w) => {
        await w.track(image);
        await w.track(image);
        await w.track(blank);
      }));
    },
    close() { workers.forEach((w) => w.close()); },
  };
}

// The body's wrist of `side` in pixels, or null.
function wristAt(pose, side, width, height) {
  const p = pose?.[SIDES[side].wrist];
  return p && Number.isFinite(p.x) && Number.isFinite(p.y) ? [p.x * width, p.y * height] : null;
}

// Of several hands, the one whose wrist is nearest `point` (pixels; without one, the first).
function nearest(hands, point, width, height) {
  if (!point || hands.length < 2) return hands[0] ?? null;
  const d = (h) => Math.hypot(h[0].x * width - point[0], h[0].y * height - point[1]);
  return hands.reduce((a, b) => (d(b) < d(a) ? b : a));
}

function shifted(region, from, to) {
  if (!from || !to) return region;
  return { ...region, x: region.x + to[0] - from[0], y: region.y + to[1] - from[1] };
}

// The square `region` of `frame` as the hand tracker's image, black where it is nearer `other` than
// `own` (pixels of the frame).
function masked(frame, region, own, other) {
  const canvas = new OffscreenCanvas(HAND_IMAGE, HAND_IMAGE);
  const g = canvas.getContext('2d');
  g.drawImage(frame, region.x, region.y, region.size, region.size, 0, 0, HAND_IMAGE, HAND_IMAGE);
  const scale = HAND_IMAGE / region.size;
  const [ax, ay] = [(own[0] - region.x) * scale, (own[1] - region.y) * scale];
  const [bx, by] = [(other[0] - region.x) * scale, (other[1] - region.y) * scale];
  const length = Math.hypot(bx - ax, by - ay) || 1;
  const [nx, ny] = [(bx - ax) / length, (by - ay) / length];  // towards the other wrist
  const [mx, my] = [(ax + bx) / 2, (ay + by) / 2];
  const far = 4 * HAND_IMAGE;
  g.fillStyle = '#000';
  g.beginPath();
  g.moveTo(mx - ny * far, my + nx * far);
  g.lineTo(mx + ny * far, my - nx * far);
  g.lineTo(mx + ny * far + nx * far, my - nx * far + ny * far);
  g.lineTo(mx - ny * far + nx * far, my + nx * far + ny * far);
  g.fill();
  return canvas.transferToImageBitmap();
}

// A time just after `frameMs` for a second look into the same frame (undefined: the worker's own clock).
function frameClock(frameMs) {
  return frameMs === undefined ? undefined : frameMs + 0.5;
}

// `image` as a bitmap of at most `longSide` pixels on its long side.
function scaled(image, longSide) {
  const factor = Math.min(1, longSide / Math.max(image.width, image.height));
  return createImageBitmap(image, { resizeWidth: Math.round(image.width * factor),
    resizeHeight: Math.round(image.height * factor), resizeQuality: 'medium' });
}

// The size of the square image a hand is tracked in (the hand model's own input is 224 pixels).
const HAND_IMAGE = 224;

// The body in one worker, then each hand in a worker of its own on the square of the image where it is:
// where the hand was in the frame before when it was found there, else where the body's wrist, index
// and pinky points put it. A frame's hands are tracked in that frame's image only and answered with that
// frame's body, so no hand is ever sent as seen in a later frame. The body worker takes the next frame as
// soon as it is done with this one (two slots), while this frame's hands are tracked.
async function startPoseThenHands(name, settings, { cpu, base }) {
  const workers = [];
  try {
    workers.push(await startWorker({ solution: 'Pose', folder: 'pose',
      options: { modelComplexity: settings.modelComplexity, smoothLandmarks: true } }, { cpu, base }));
    for (let side = 0; side < 2; ++side) {
      workers.push(await startWorker({ solution: 'Hands', folder: 'hands',
        options: { modelComplexity: settings.handComplexity, maxNumHands: settings.maxHands, ...settings.handOptions } }, { cpu, base }));
    }
  } catch (e) {
    workers.forEach((w) => w.close());
    throw e;
  }
  const [body, ...handWorkers] = workers;
  const last = [null, null];  // each side's hand in the frame before and its square, when it was found there
  let hands = Promise.resolve();  // the frames' hand steps, one after the other
  // One look for the hand of `side` in `square` of the frame: the hand and its square, or null.
  // `other` (the other side's body wrist, pixels) blacks out the part of the square nearer that wrist.
  const look = async (side, square, frame, pose, wrist, frameMs, steps, other = null) => {
    const { width, height } = frame;
    // Whole pixels, so that the square cut is the square the hand's points are mapped back from.
    const region = { x: Math.round(square.x), y: Math.round(square.y), size: Math.max(1, Math.round(square.size)) };
    const crop = other && wrist ? masked(frame, region, wrist, other)
      : await createImageBitmap(frame, region.x, region.y, region.size, region.size,
        { resizeWidth: HAND_IMAGE, resizeHeight: HAND_IMAGE });
    const { results, ms } = await handWorkers[side].track(crop, frameMs);
    steps[side] += ms;
    // When the hands meet, the square may hold both: the one nearest this side's wrist and not nearer the
    // other's is this side's. No body, no hands (as the holistic solution does).
    const hand = pose && nearest((results.multiHandLandmarks ?? []).map((h) => handInImage(h, region, width, height))
      .filter((h) => onItsSide(h, side, pose, width, height)), wrist, width, height);
    return hand ? { hand, region, wrist } : null;
  };
  const handsOf = async (frame, bodyAnswer, frameMs, steps) => {
    const { width, height } = frame;
    const pose = (await bodyAnswer).results.poseLandmarks;
    const found = await Promise.all([0, 1].map(async (side) => {
      const before = last[side];
      const wrist = wristAt(pose, side, width, height);
      // A hand followed in the square it was found in, moved as the body's wrist moved: the hand stays
      // where it was in the square's own image, where the hand model looks for it first.
      const followed = before && (stillHolds(before.hand, before.region, width, height)
        ? shifted(before.region, before.wrist, wrist) : regionFromHand(before.hand, width, height));
      const fromBody = regionFromBody(pose, side, width, height);
      if (followed) {
        const hand = await look(side, followed, frame, pose, wrist, frameMs, steps);
        if (hand || !fromBody) return hand;
      }
      // Lost (a fast movement, or it followed the other hand): the hand tracker searches the square the
      // body gives afresh, in this same frame (its clock a little later: the frame's time plus half a
      // millisecond). When the wrists are close the square holds both hands, and the detector would find
      // the plainer one: the half of the square nearer the other wrist is blacked out.
      const other = wristAt(pose, 1 - side, width, height);
      const near = other && wrist && fromBody && Math.hypot(other[0] - wrist[0], other[1] - wrist[1]) < fromBody.size / 2;
      return fromBody && look(side, fromBody, frame, pose, wrist, followed ? frameClock(frameMs) : frameMs, steps,
        near ? other : null);
    }));
    // One hand found by both squares belongs to the side whose wrist it is nearer.
    if (found[0] && found[1] && sameHand(found[0].hand, found[1].hand, width, height)) {
      const gap = (side) => {
        const w = wristAt(pose, side, width, height);
        return w ? Math.hypot(found[side].hand[0].x * width - w[0], found[side].hand[0].y * height - w[1]) : 0;
      };
      found[gap(0) <= gap(1) ? 1 : 0] = null;
    }
    found.forEach((f, side) => { last[side] = f; });
    return found.map((f) => f?.hand);
  };
  return {
    name,
    settings,
    longSide: 640,
    slots: 2,
    async track(image, frameMs) {
      const begun = performance.now();
      const frame = await createImageBitmap(image);  // this frame's own pixels, for its hands' squares
      const bodyAnswer = body.track(settings.bodyLongSide ? await scaled(image, settings.bodyLongSide) : image, frameMs);
      const steps = [0, 0];  // each hand's time in its worker
      const handAnswer = hands.then(() => handsOf(frame, bodyAnswer, frameMs, steps));
      hands = handAnswer.catch(() => {});
      try {
        const [{ results, ms }, [left, right]] = await Promise.all([bodyAnswer, handAnswer]);
        return {
          results: { ...results, leftHandLandmarks: left ?? undefined, rightHandLandmarks: right ?? undefined },
          ms: performance.now() - begun,
          // What each step cost: the body in its worker, then each hand in its own.
          steps: { body: ms, hands: steps },
        };
      } finally {
        frame.close();
      }
    },
    // The body and both hands see the person and then lose them, as the other trackers' warm() does.
    async warm(image) {
      await this.track(image);
      await this.track(image);
      await this.track(blankLike(image));
    },
    close() { workers.forEach((w) => w.close()); },
  };
}
