// The studio's regions on the picture: the cells of the step being tuned drawn on a layer of their own
// over the camera image, the chosen one with handles. Dragging inside it moves it, dragging an edge or a
// corner resizes it, always by whole cells; with the layer focused, the arrow keys move it a cell and
// shift with the arrows resizes it. The new cell goes to the server when the drag ends (a key: at once),
// which checks it with the library and answers with the configuration as it now stands.

// Grid point to normalised image point and back, through the map the server sends with each grid.
export function gridToImage(grid, gx, gy) {
  const [x0, y0, xx, xy, yx, yy] = grid.to_image;
  return [x0 + gx * xx + gy * yx, y0 + gx * xy + gy * yy];
}

export function imageToGrid(grid, x, y) {
  const [x0, y0, xx, xy, yx, yy] = grid.to_image;
  const det = xx * yy - yx * xy;
  const dx = x - x0;
  const dy = y - y0;
  return [(yy * dx - yx * dy) / det, (xx * dy - xy * dx) / det];
}

// Which part of the cell [x, y, w, h] a grid point takes hold of: its edges (within `near` cells of
// them) to resize it, its inside to move it, or nothing.
export function grip([x, y, w, h], gx, gy, near) {
  const inside = gx > x - near && gx < x + w + near && gy > y - near && gy < y + h + near;
  if (!inside) return null;
  const part = {
    left: Math.abs(gx - x) < near, right: Math.abs(gx - (x + w)) < near,
    top: Math.abs(gy - y) < near, bottom: Math.abs(gy - (y + h)) < near,
  };
  // A cell narrower than two grips is moved from its middle, not resized from both sides at once.
  if (part.left && part.right) part[Math.abs(gx - x) < Math.abs(gx - (x + w)) ? 'right' : 'left'] = false;
  if (part.top && part.bottom) part[Math.abs(gy - y) < Math.abs(gy - (y + h)) ? 'bottom' : 'top'] = false;
  part.move = !part.left && !part.right && !part.top && !part.bottom;
  return part;
}

// The cell after a drag of (dx, dy) whole cells by that part, kept within the schema's place and size.
export function dragged([x, y, w, h], part, dx, dy, limits) {
  const [low, high] = limits.cell_place;
  const [smallest, largest] = limits.cell_size;
  const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
  if (part.move) return [clamp(x + dx, low, high), clamp(y + dy, low, high), w, h];
  let [left, top, right, bottom] = [x, y, x + w, y + h];
  if (part.left) left = clamp(left + dx, Math.max(low, right - largest), right - smallest);
  if (part.right) right = clamp(right + dx, left + smallest, left + largest);
  if (part.top) top = clamp(top + dy, Math.max(low, bottom - largest), bottom - smallest);
  if (part.bottom) bottom = clamp(bottom + dy, top + smallest, top + largest);
  return [left, top, right - left, bottom - top];
}

export class RegionEditor {
  // `layer` is the canvas over the picture, `view` the picture's View (draw.js: its mirror and pixels),
  // `change(constraint, cell)` is called with the chosen region's new cell.
  constructor(layer, view, change) {
    this.layer = layer;
    this.view = view;
    this.change = change;
    this.context = layer.getContext('2d');
    this.answer = null;     // the last frame's answer: the grids
    this.input = null;      // the input tuned, as the configuration lists it
    this.step = 0;
    this.constraint = null; // the chosen region, or null
    this.limits = { cell_place: [-9, 17], cell_size: [1, 27] };
    this.drag = null;       // while dragging: the part held, where it started and the cell then
    this.pending = null;    // a cell sent and not answered yet: shown until the configuration comes
    layer.addEventListener('pointerdown', (e) => this.down(e));
    layer.addEventListener('pointermove', (e) => this.move(e));
    layer.addEventListener('pointerup', (e) => this.up(e));
    layer.addEventListener('pointercancel', () => { this.drag = null; this.draw(); });
    layer.addEventListener('keydown', (e) => this.key(e));
  }

  // The region of an input's step to tune; constraint null shows the step's cells with none chosen.
  choose(input, step, constraint) {
    this.input = input;
    this.pending = null;
    this.step = step;
    this.constraint = constraint;
    this.drag = null;
    this.draw();
  }

  // The configuration changed: the same region of the input as it now stands, if it is still there.
  update(inputs) {
    this.pending = null;
    if (!this.input) return;
    const input = inputs.find((i) => i.id === this.input.id);
    const cells = input?.steps[this.step]?.cells;
    if (!cells || (this.constraint !== null && this.constraint >= cells.length)) this.choose(null, 0, null);
    else this.input = input;
    this.draw();
  }

  cells() {
    return this.input?.steps[this.step]?.cells ?? [];
  }

  cell() {
    if (this.constraint === null) return null;
    return this.drag?.cell ?? this.pending ?? this.cells()[this.constraint]?.cell ?? null;
  }

  grid() {
    const answer = this.answer;
    if (!answer) return null;
    return this.input?.grid === 'calibrated' ? answer.calibration_grid ?? null : answer.grid;
  }

  // A pointer event's place in the grid.
  at(event) {
    const rect = this.layer.getBoundingClientRect();
    let x = (event.clientX - rect.left) / rect.width;
    const y = (event.clientY - rect.top) / rect.height;
    if (this.view.mirror) x = 1 - x;
    return imageToGrid(this.grid(), x, y);
  }

  // Grips reach this far, in cells: about ten pixels, at most a third of a cell.
  near() {
    const grid = this.grid();
    const [ax, ay] = this.view.gridPixel(grid, 0, 0);
    const [bx, by] = this.view.gridPixel(grid, 1, 0);
    const rect = this.layer.getBoundingClientRect();
    const cellPixels = Math.hypot(bx - ax, by - ay) * rect.width / this.layer.width;
    return Math.min(0.34, 10 / Math.max(cellPixels, 1));
  }

  down(event) {
    if (!this.input || !this.grid()) return;
    const [gx, gy] = this.at(event);
    const near = this.near();
    // The chosen region first, then any other region of the step under the pointer becomes the chosen one.
    const order = this.cells().map((_, i) => i).sort((a, b) => (b === this.constraint) - (a === this.constraint));
    for (const i of order) {
      const cell = i === this.constraint ? this.cell() : this.cells()[i].cell;
      const part = grip(cell, gx, gy, i === this.constraint ? near : 0);
      if (!part) continue;
      if (i !== this.constraint) {
        this.pending = null;
        this.constraint = i;
        this.chosen?.();
      }
      this.drag = { part, from: [gx, gy], start: cell, cell };
      this.layer.setPointerCapture(event.pointerId);
      this.layer.focus();
      event.preventDefault();
      this.draw();
      return;
    }
  }

  move(event) {
    if (!this.drag) {
      if (this.input && this.grid() && this.constraint !== null) {
        const [gx, gy] = this.at(event);
        const part = grip(this.cell(), gx, gy, this.near());
        this.layer.style.cursor = !part ? '' : part.move ? 'move' : 'crosshair';
      }
      return;
    }
    const [gx, gy] = this.at(event);
    const { part, from, start } = this.drag;
    this.drag.cell = dragged(start, part, Math.round(gx - from[0]), Math.round(gy - from[1]), this.limits);
    this.draw();
  }

  up() {
    if (!this.drag) return;
    const { start, cell } = this.drag;
    this.drag = null;
    if (cell.some((v, i) => v !== start[i])) {
      // Shown where it was dropped until the server's configuration says what it took.
      this.pending = cell;
      this.change(this.constraint, cell);
    }
    this.draw();
  }

  // The arrows move the chosen region by a cell the way they point on the screen; with shift, right and
  // down make it a cell wider and taller, left and up a cell narrower and shorter.
  key(event) {
    const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const arrow = arrows[event.key];
    const cell = this.cell();
    const grid = this.grid();
    if (!arrow || !cell || !grid) return;
    event.preventDefault();
    // Which way a grid column and a grid row run on the screen (the camera's picture is mirrored).
    const [ox, oy] = this.view.gridPixel(grid, 0, 0);
    const [cx] = this.view.gridPixel(grid, 1, 0);
    const [, ry] = this.view.gridPixel(grid, 0, 1);
    const dx = arrow[0] * Math.sign(cx - ox || 1);
    const dy = arrow[1] * Math.sign(ry - oy || 1);
    const next = event.shiftKey ? dragged(cell, { right: arrow[0] !== 0, bottom: arrow[1] !== 0 }, arrow[0], arrow[1], this.limits)
      : dragged(cell, { move: true }, dx, dy, this.limits);
    if (next.every((v, i) => v === cell[i])) return;
    this.pending = next;
    this.change(this.constraint, next);
    this.draw();
  }

  // Redraws the layer over the picture, at the picture's size, from the last answer's grids.
  draw(answer = this.answer) {
    this.answer = answer;
    const canvas = this.view.canvas;
    const layer = this.layer;
    if (layer.width !== canvas.width || layer.height !== canvas.height) {
      layer.width = canvas.width;
      layer.height = canvas.height;
    }
    const rect = canvas.getBoundingClientRect();
    layer.style.width = `${rect.width}px`;
    layer.style.height = `${rect.height}px`;
    const g = this.context;
    g.clearRect(0, 0, layer.width, layer.height);
    const grid = this.grid();
    layer.dataset.shown = String(Boolean(this.input && grid));
    if (!this.input || !grid) return;
    this.cells().forEach(({ cell }, i) => {
      const chosen = i === this.constraint;
      const [x, y, w, h] = chosen ? this.cell() : cell;
      const corners = [[x, y], [x + w, y], [x + w, y + h], [x, y + h]].map(([cx, cy]) => this.view.gridPixel(grid, cx, cy));
      g.beginPath();
      g.moveTo(...corners[0]);
      for (const c of corners.slice(1)) g.lineTo(...c);
      g.closePath();
      g.lineWidth = chosen ? 3 : 1.5;
      g.setLineDash(chosen ? [] : [4, 4]);
      g.strokeStyle = chosen ? '#ffffff' : 'rgba(255, 255, 255, 0.7)';
      g.stroke();
      g.setLineDash([]);
      if (!chosen) return;
      g.fillStyle = 'rgba(255, 255, 255, 0.12)';
      g.fill();
      // Handles at the corners and the middles of the edges.
      g.fillStyle = '#ffffff';
      for (const [hx, hy] of [[x, y], [x + w / 2, y], [x + w, y], [x + w, y + h / 2], [x + w, y + h], [x + w / 2, y + h], [x, y + h], [x, y + h / 2]]) {
        const [px, py] = this.view.gridPixel(grid, hx, hy);
        g.fillRect(px - 5, py - 5, 10, 10);
      }
    });
  }
}
