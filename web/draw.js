// Canvas drawing of what the page shows: the camera image (mirrored for a camera, as a mirror would show
// the user), the skeleton, the body grid and the cells each input's current step waits for.

// Pairs of body landmarks joined in the skeleton (the tracker's 33-point order).
const BONES = [
  [11, 12], [11, 13], [13, 15], [12, 14], [14, 16], [11, 23], [12, 24], [23, 24],
  [23, 25], [25, 27], [27, 29], [29, 31], [27, 31], [24, 26], [26, 28], [28, 30], [30, 32], [28, 32],
  [15, 17], [15, 19], [15, 21], [17, 19], [16, 18], [16, 20], [16, 22], [18, 20],
  [0, 2], [2, 7], [0, 5], [5, 8], [9, 10],
];
const HAND_BONES = [
  [0, 1], [1, 2], [2, 3], [3, 4], [0, 5], [5, 6], [6, 7], [7, 8], [5, 9], [9, 10], [10, 11], [11, 12],
  [9, 13], [13, 14], [14, 15], [15, 16], [13, 17], [0, 17], [17, 18], [18, 19], [19, 20],
];
export const INPUT_COLOURS = ['#ff9f1c', '#2ec4b6', '#e71d36', '#a06cd5', '#4cc9f0', '#f72585', '#b5e48c', '#ffd60a'];

export class View {
  // `inMemory`: a canvas in CPU memory (willReadFrequently) instead of one the GL renderer draws.
  constructor(canvas, { inMemory = false } = {}) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { willReadFrequently: inMemory });
    this.mirror = true;
  }

  // Normalised image point (0..1) to canvas pixels.
  pixel(x, y) {
    const px = (this.mirror ? 1 - x : x) * this.canvas.width;
    return [px, y * this.canvas.height];
  }

  // A point of a grid (cells) to canvas pixels, through the map to the image the server sends with it.
  gridPixel(grid, gx, gy) {
    const [x0, y0, xx, xy, yx, yy] = grid.to_image;
    return this.pixel(x0 + gx * xx + gy * yx, y0 + gx * xy + gy * yy);
  }

  frame(image, width, height) {
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const g = this.context;
    g.save();
    if (this.mirror) {
      g.translate(width, 0);
      g.scale(-1, 1);
    }
    g.drawImage(image, 0, 0, width, height);
    g.restore();
  }

  skeleton(frame) {
    const g = this.context;
    const body = frame.body;
    g.lineWidth = 3;
    g.strokeStyle = 'rgba(255, 255, 255, 0.85)';
    for (const [a, b] of BONES) {
      const p = body[a];
      const q = body[b];
      if (!p || !q || p[3] < 0.5 || q[3] < 0.5) continue;
      this.line(this.pixel(p[0], p[1]), this.pixel(q[0], q[1]));
    }
    g.fillStyle = '#00e5ff';
    for (const p of body) {
      if (!p || p[3] < 0.5) continue;
      const [x, y] = this.pixel(p[0], p[1]);
      g.fillRect(x - 3, y - 3, 6, 6);
    }
    g.lineWidth = 2;
    g.strokeStyle = '#c6ff00';
    for (const hand of frame.hands) {
      for (const [a, b] of HAND_BONES) this.line(this.pixel(hand[a][0], hand[a][1]), this.pixel(hand[b][0], hand[b][1]));
    }
  }

  // The live grid's cells, then every input's waited-for cells in its colour.
  grid(answer) {
    const g = this.context;
    const grid = answer.grid;
    if (grid) {
      g.lineWidth = 1;
      g.strokeStyle = answer.calibrated ? 'rgba(255, 255, 255, 0.35)' : 'rgba(255, 214, 10, 0.6)';
      for (let x = 0; x <= grid.columns; ++x) this.line(this.gridPixel(grid, x, 0), this.gridPixel(grid, x, grid.rows));
      for (let y = 0; y <= grid.rows; ++y) this.line(this.gridPixel(grid, 0, y), this.gridPixel(grid, grid.columns, y));
    }
    for (const wait of answer.waits ?? []) {
      const space = wait.grid === 'calibrated' ? answer.calibration_grid : grid;
      if (!space) continue;
      const colour = INPUT_COLOURS[wait.input % INPUT_COLOURS.length];
      for (const { cell: [x, y, w, h], type } of wait.cells) {
        const corners = [[x, y], [x + w, y], [x + w, y + h], [x, y + h]].map(([cx, cy]) => this.gridPixel(space, cx, cy));
        g.beginPath();
        g.moveTo(...corners[0]);
        for (const c of corners.slice(1)) g.lineTo(...c);
        g.closePath();
        // Forbidden cells (where the landmark must not be) are hatched in red, the others filled.
        const forbidden = type === 'forbidden';
        g.fillStyle = forbidden ? 'rgba(255, 60, 60, 0.15)' : colour + '40';
        g.fill();
        g.lineWidth = 2;
        g.setLineDash(forbidden ? [6, 4] : []);
        g.strokeStyle = forbidden ? '#ff3c3c' : colour;
        g.stroke();
        g.setLineDash([]);
      }
    }
  }

  line([x0, y0], [x1, y1]) {
    const g = this.context;
    g.beginPath();
    g.moveTo(x0, y0);
    g.lineTo(x1, y1);
    g.stroke();
  }
}
