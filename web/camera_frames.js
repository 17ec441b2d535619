// The camera's frames as the page's frame loop takes them: the newest frame (its number and capture time
// on the page's clock), a wake-up when a new one arrives (`onframe`), and a copy of it into a canvas in CPU
// memory (`grab`, as trackers.js's grab does from an image).
//
// Where the browser offers it, the frames are read straight off the camera's track
// (MediaStreamTrackProcessor) and their pixels copied on the CPU (VideoFrame.copyTo). Without a GPU,
// Chromium's software GL renderer would otherwise upload each frame of a playing <video> element to a GL
// texture and read it back for every copy out of it (about 22 ms a frame on two cores, against under 1
// ms for copyTo), and that GL work queues with the trackers' own. Elsewhere the frames come from the
// <video> element, as before.
import { grab } from './trackers.js';

// `?frames=video` in the page's address takes them from the <video> element anyway (to compare).
export function cameraFrames(stream, video) {
  const [track] = stream.getVideoTracks();
  const fromVideo = new URLSearchParams(location.search).get('frames') === 'video';
  if (typeof MediaStreamTrackProcessor === 'function' && track && !fromVideo) return trackFrames(track);
  return videoFrames(stream, video);
}

// From a playing <video> element: its frames as it presents them.
async function videoFrames(stream, video) {
  video.srcObject = stream;
  await video.play();
  const source = {
    newest: null,
    onframe: null,
    grab: async (canvas, longSide) => grab(video, canvas, longSide),
    size: () => ({ width: video.videoWidth, height: video.videoHeight }),
    close() {},
  };
  const watch = () => video.requestVideoFrameCallback((now, metadata) => {
    source.newest = { number: metadata.presentedFrames, at: metadata.captureTime ?? metadata.presentationTime ?? now };
    source.onframe?.();
    watch();
  });
  watch();
  return source;
}

// From the track itself: the newest frame is held (the one before it closed), so frames that arrive while
// the tracker works are dropped, never queued.
async function trackFrames(track) {
  const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
  let held = null;
  let pixels = null;  // the RGBA copy, reused while the frame size stays
  let convertible = true;  // copyTo gives RGBA for this camera's frames (not for frames in GPU memory)
  const whole = document.createElement('canvas');  // the frame at its own size, when it must be scaled
  const source = {
    newest: null,
    onframe: null,
    size: () => ({ width: held.displayWidth, height: held.displayHeight }),
    async grab(canvas, longSide) {
      const frame = held.clone();  // stays open while it is copied, whatever arrives meanwhile
      try {
        const width = frame.displayWidth;
        const height = frame.displayHeight;
        if (convertible) {
          if (pixels?.length !== width * height * 4) pixels = new Uint8ClampedArray(width * height * 4);
          try {
            await frame.copyTo(pixels, { format: 'RGBA' });
          } catch {
            convertible = false;
          }
        }
        if (!convertible) return grab(frame, canvas, longSide);
        const fits = Math.max(width, height) <= longSide;
        const target = fits ? canvas : whole;
        if (target.width !== width) target.width = width;
        if (target.height !== height) target.height = height;
        target.getContext('2d', { willReadFrequently: true }).putImageData(new ImageData(pixels, width, height), 0, 0);
        return fits ? canvas : grab(whole, canvas, longSide);
      } finally {
        frame.close();
      }
    },
    close() {
      reader.cancel().catch(() => {});
      held?.close();
      held = null;
    },
  };
  let number = 0;
  (async () => {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      held?.close();
      held = value;
      number += 1;
      source.newest = { number, at: performance.now() };
      source.onframe?.();
    }
  })().catch(() => {});
  // Resolves with the first frame held, as the video element's play() does.
  await new Promise((resolve) => { source.onframe = resolve; });
  source.onframe = null;
  return source;
}
