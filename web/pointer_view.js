// The profile's pointer as the frame answers tell it: where it stands on the screen, whether it follows
// the body and, when not, why; how far a dwell click has come. Shown only to the page whose frames
// drive it.

const percent = (v) => `${Math.round(v * 100)} %`;

// The line the page shows for the answer's "pointer" (null: this page drives no pointer).
export function pointerText(pointer) {
  if (!pointer) return '';
  const where = pointer.placed ? `at ${percent(pointer.x)} across, ${percent(pointer.y)} down` : 'not placed yet';
  const state = pointer.frozen ? `frozen (${pointer.why || 'waiting'})` : 'following';
  const dwell = pointer.dwell > 0 ? `, dwell click ${percent(pointer.dwell)}` : '';
  return `pointer: ${where}, ${state}${dwell}`;
}

// Shows it in `element` (hidden when there is no pointer) and marks the page for whoever reads it.
export function showPointer(element, pointer, paused) {
  const shown = paused && pointer ? { ...pointer, frozen: true, why: 'page paused' } : pointer;
  element.hidden = !shown;
  element.textContent = pointerText(shown);
  document.body.dataset.pointer = !shown ? 'none' : shown.frozen ? 'frozen' : 'following';
  if (shown) element.style.setProperty('--dwell', String(shown.dwell));
}
