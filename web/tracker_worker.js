// One tracker in a worker of its own, off the page's thread and so that several track at once on several
// cores (trackers.js starts and feeds them: the body-only tracker, two holistic trackers taking frames in
// turn, or the body and each hand). A classic worker: the pinned MediaPipe packages load their wasm and
// model files with importScripts there.
//
//   in:  { type: 'start', solution, folder, base, options, cpu }   (options: the solution's own)
//        { type: 'track', image: ImageBitmap, frameMs }   (frameMs may be undefined: the worker's clock)
//   out: { type: 'started' } | { type: 'results', results, ms } | { type: 'failed', message }
let solution = null;
let deliver = null;

// The landmark lists the page reads; the rest of the results (images, the face mesh) stay here.
function portable(results) {
  return {
    poseLandmarks: results.poseLandmarks,
    poseWorldLandmarks: results.poseWorldLandmarks ?? results.za,
    leftHandLandmarks: results.leftHandLandmarks,
    rightHandLandmarks: results.rightHandLandmarks,
    multiHandLandmarks: results.multiHandLandmarks,
  };
}

async function start({ solution: kind, folder, base, options, cpu }) {
  const locateFile = (file) => `${base}${folder}/${file}`;
  // The packed model files' loader looks for its options under this global name; without it, in a
  // worker it would fetch them next to this script instead of from the package's folder.
  self.createMediapipeSolutionsPackedAssets = { locateFile };
  importScripts(locateFile(`${folder}.js`));
  // In a worker the pose and hands packages hand their model file (.tflite) to importScripts with their
  // scripts, which fails; on a page they only fetch it ahead, and their graph reads it when it starts.
  const load = self.importScripts;
  self.importScripts = (...urls) => load(...urls.filter((url) => !url.endsWith('.tflite')));
  solution = new self[kind]({ locateFile });
  solution.setOptions({ ...options, useCpuInference: cpu });
  solution.onResults((results) => deliver?.(results));
  await solution.initialize();
  // In a worker the pinned packages create their WebGL context on an OffscreenCanvas but do not keep it
  // where send() looks for it (on a page they do), so the first send() would fail: hand it over.
  const inner = solution.h;
  if (inner && !inner.K) inner.K = inner.i?.GL?.currentContext?.GLctx ?? null;
  if (!inner?.K) throw new Error('the tracker has no WebGL context in a worker');
}

async function track(image, frameMs) {
  const results = new Promise((resolve) => { deliver = resolve; });
  const begun = performance.now();
  const inner = solution.h;
  if (frameMs !== undefined && inner && typeof inner.send === 'function') await inner.send({ image }, frameMs);
  else await solution.send({ image });
  const out = portable(await results);
  image.close();
  return { results: out, ms: performance.now() - begun };
}

self.onmessage = async ({ data }) => {
  try {
    if (data.type === 'start') {
      await start(data);
      self.postMessage({ type: 'started' });
    } else if (data.type === 'track') {
      self.postMessage({ type: 'results', ...(await track(data.image, data.frameMs)) });
    }
  } catch (e) {
    self.postMessage({ type: 'failed', message: String(e?.message ?? e) });
  }
};
