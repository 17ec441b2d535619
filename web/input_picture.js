// The drawing of an input just recorded, as `orv draw` makes it (its steps' regions on the body grid,
// with a standing body): the server sends it in a "picture" message; it is shown as an image, in which an
// SVG runs no script, under the input's name.
export function showPicture(message, figure) {
  const image = figure.querySelector('img');
  const link = figure.querySelector('a');  // the drawing whole, in a tab of its own
  if (image.src.startsWith('blob:')) URL.revokeObjectURL(image.src);
  image.src = URL.createObjectURL(new Blob([message.svg], { type: 'image/svg+xml' }));
  link.href = image.src;
  image.alt = `drawing of the new input ${message.input}: the regions each of its steps waits for`;
  figure.querySelector('figcaption').textContent = `${message.input}, as orv draw draws it`;
  figure.dataset.input = message.input;
  figure.hidden = false;
}

// A configuration without the input drawn (reloaded from disk, say) hides its drawing; whether it stays.
export function pictureStays(figure, inputs) {
  if (figure.hidden || inputs.some((input) => input.id === figure.dataset.input)) return !figure.hidden;
  figure.hidden = true;
  return false;
}
