// Light: the one piece of framing advice the page gives on its own, since the server never sees the image.
// Every few frames the page reads the camera image's mean brightness from a tiny copy of it; when no person
// has been found for a while and that image is dark, it says so. A person found ends the advice at once.
export const LIGHT_ADVICE = 'too dark: turn on a light or face a window';
const SIDE = 16;           // pixels of the copy read, each way
const EVERY = 10;          // frames between two readings
const DARK = 40;           // mean brightness (0 to 255) below which the image is too dark to find a person
const NO_PERSON_MS = 2000;  // of frame time without a person before the advice shows

// Mean brightness (Rec. 601 luma, 0 to 255) of RGBA pixels.
export function meanBrightness(rgba) {
  let sum = 0;
  for (let i = 0; i < rgba.length; i += 4) sum += 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
  return rgba.length ? sum / (rgba.length / 4) : 0;
}

export class LightMeter {
  constructor() {
    this.brightness = null;   // the last reading; null before the first
    this.frames = 0;
    this.missingSince = null;  // frame time since which no person was found
  }

  // One tracked image (a canvas or a video element).
  sample(image) {
    if (this.frames++ % EVERY !== 0) return;
    this.canvas ??= Object.assign(document.createElement('canvas'), { width: SIDE, height: SIDE });
    const g = this.canvas.getContext('2d', { willReadFrequently: true });
    g.drawImage(image, 0, 0, SIDE, SIDE);
    this.brightness = meanBrightness(g.getImageData(0, 0, SIDE, SIDE).data);
  }

  // The advice for the server's answer to a frame: LIGHT_ADVICE or ''. A person is found when the grid
  // follows their shoulders: in the dark a tracker also reports points of nobody, now and then even
  // shoulders the library starts to measure, but never long enough to be calibrated and followed.
  advice(answer) {
    if (answer.tracked) {
      this.missingSince = null;
      return '';
    }
    this.missingSince ??= answer.t_ms;
    const dark = this.brightness !== null && this.brightness < DARK;
    return dark && answer.t_ms - this.missingSince >= NO_PERSON_MS ? LIGHT_ADVICE : '';
  }
}
