// How a region on the picture follows the pointer (web/region_editor.js): which part of it a pointer takes
// hold of, the cell after a drag by whole cells within the schema's place and size, and the grid point
// under a point of the image.
//
//   node web/test/region_editor_test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { grip, dragged, gridToImage, imageToGrid } from '../region_editor.js';

const limits = { cell_place: [-9, 17], cell_size: [1, 27] };

test('a pointer holds the edge or corner it is near, the inside elsewhere, and nothing outside', () => {
  const cell = [2, 3, 4, 2];  // columns 2 to 6, rows 3 to 5
  const held = (gx, gy) => {
    const part = grip(cell, gx, gy, 0.3);
    return part && Object.keys(part).filter((k) => part[k]).sort().join('+');
  };
  const cases = [
    [4, 4, 'move'], [2.1, 4, 'left'], [5.8, 4, 'right'], [4, 3.2, 'top'], [4, 5.25, 'bottom'],
    [2, 3, 'left+top'], [6.2, 5.1, 'bottom+right'], [1.5, 4, null], [4, 6, null],
  ];
  for (const [gx, gy, part] of cases) assert.equal(held(gx, gy), part, `${gx}, ${gy}`);
  // A cell one wide is not resized from both sides at once: the nearer edge wins.
  assert.deepEqual(grip([0, 0, 1, 1], 0.1, 0.4, 0.6), { left: true, right: false, top: true, bottom: false, move: false });
});

test('a drag moves or resizes by whole cells, never below one cell nor past the schema\'s range', () => {
  const cases = [
    [[-9, 7, 27, 11], { top: true }, 0, 4, [-9, 11, 27, 7]],
    [[2, 3, 4, 2], { move: true }, -3, 1, [-1, 4, 4, 2]],
    [[2, 3, 4, 2], { right: true, bottom: true }, 2, 1, [2, 3, 6, 3]],
    [[2, 3, 4, 2], { left: true }, 9, 0, [5, 3, 1, 2]],            // the left edge stops a cell short of the right
    [[2, 3, 4, 2], { bottom: true }, 0, -5, [2, 3, 4, 1]],
    [[2, 3, 4, 2], { move: true }, -20, 30, [-9, 17, 4, 2]],       // the place stays within -9 to 17
    [[-9, 0, 27, 1], { right: true }, 5, 0, [-9, 0, 27, 1]],       // no wider than 27
    [[-8, 0, 2, 1], { left: true }, -5, 0, [-9, 0, 3, 1]],
  ];
  for (const [cell, part, dx, dy, want] of cases) {
    assert.deepEqual(dragged(cell, { move: false, ...part }, dx, dy, limits), want, JSON.stringify([cell, part, dx, dy]));
  }
});

test('a point of the image maps back to the grid point the server\'s map sends it to', () => {
  const grid = { to_image: [0.2, 0.1, 0.05, 0.01, -0.008, 0.04] };  // a grid a little turned
  for (const [gx, gy] of [[0, 0], [4.5, 7], [-9, 17], [8.25, -2.5]]) {
    const [x, y] = gridToImage(grid, gx, gy);
    const [bx, by] = imageToGrid(grid, x, y);
    assert.ok(Math.abs(bx - gx) < 1e-9 && Math.abs(by - gy) < 1e-9, `${gx}, ${gy} -> ${bx}, ${by}`);
  }
});
