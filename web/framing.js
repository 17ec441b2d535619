// The framing advice on the picture: the edge a cut-off part left by, in red, with the advice. The server
// decides it (host/driver/explain: the frame answer's "outside", "not_counted" and "advice"), but for
// the light, which only the page can see.
const POINTS = { head: 0, left_hand: 15, right_hand: 16 };

// The edges of the image (top, bottom, left, right in image terms) the named parts lie beyond.
export function edgesLeft(outside, body) {
  const edges = new Set();
  for (const part of outside) {
    const p = body?.[POINTS[part]];
    if (!p) continue;
    if (p[1] < 0) edges.add('top');
    if (p[1] > 1) edges.add('bottom');
    if (p[0] < 0) edges.add('left');
    if (p[0] > 1) edges.add('right');
  }
  return [...edges];
}

// The advice on the picture: the edges a cut-off part left by, in red; the words of a step back, of a
// movement not counted while calibrating, or the page's own `light` advice (light.js).
export function drawFraming(view, answer, frame, light = '') {
  const outside = answer?.outside?.length > 0;
  const text = light || (outside || answer?.not_counted ? answer.advice : '');
  if (!text) return;
  const g = view.context;
  const { width, height } = view.canvas;
  const band = Math.max(6, Math.round(Math.min(width, height) * 0.03));
  g.save();
  g.fillStyle = 'rgba(220, 30, 30, 0.75)';
  for (const edge of outside ? edgesLeft(answer.outside, frame.body) : []) {
    // The picture is drawn mirrored by default: the image's left edge is on the canvas's right.
    const side = view.mirror && (edge === 'left' || edge === 'right') ? (edge === 'left' ? 'right' : 'left') : edge;
    if (side === 'top') g.fillRect(0, 0, width, band);
    if (side === 'bottom') g.fillRect(0, height - band, width, band);
    if (side === 'left') g.fillRect(0, 0, band, height);
    if (side === 'right') g.fillRect(width - band, 0, band, height);
  }
  // Below the status line that overlays the picture's top, and narrow enough for a portrait camera.
  const size = Math.round(band * 1.6);
  g.font = `${size}px sans-serif`;
  const fit = Math.min(1, (width * 0.95) / g.measureText(text).width);
  g.font = `${Math.floor(size * fit)}px sans-serif`;
  const y = Math.max(band * 3.2, height * 0.12);
  g.textAlign = 'center';
  g.lineWidth = 4;
  g.strokeStyle = 'black';
  g.fillStyle = 'white';
  g.strokeText(text, width / 2, y);
  g.fillText(text, width / 2, y);
  g.restore();
}
