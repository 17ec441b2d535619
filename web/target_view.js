// What each input waits for, on the picture: the regions of the frame answer's "targets" highlighted on
// the grid where the person stands, and the landmark each waits for marked by a dot with a line to its
// region, so that "raise your right wrist 3 cells into the box" is a target the person sees. The server
// decides which regions and where the landmark is (host/driver/explain); the page only draws them.
import { INPUT_COLOURS } from './draw.js';

// The point of the segment a-b nearest to p.
function nearestOnSegment(p, a, b) {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const length = dx * dx + dy * dy;
  const t = length > 0 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length)) : 0;
  return [a[0] + t * dx, a[1] + t * dy];
}

// The point of a region's outline nearest to p.
export function nearestOnOutline(p, corners) {
  let best = corners[0];
  let distance = Infinity;
  corners.forEach((a, k) => {
    const q = nearestOnSegment(p, a, corners[(k + 1) % corners.length]);
    const d = Math.hypot(q[0] - p[0], q[1] - p[1]);
    if (d < distance) {
      distance = d;
      best = q;
    }
  });
  return best;
}

function outline(g, corners) {
  g.beginPath();
  g.moveTo(...corners[0]);
  for (const c of corners.slice(1)) g.lineTo(...c);
  g.closePath();
}

// Draws every waiting input's targets, the input `focus` (the one just recorded) last and boldest, and
// returns what was drawn: per target its input, landmark, region corners and marker in canvas pixels.
export function drawTargets(view, answer, focus = null) {
  const drawn = [];
  if (!answer || answer.error !== null || !answer.tracked) return drawn;
  const g = view.context;
  const waits = [...(answer.waits ?? [])].filter((w) => w.targets?.length)
    .sort((a, b) => (a.id === focus) - (b.id === focus));
  const size = Math.max(4, Math.round(Math.min(view.canvas.width, view.canvas.height) * 0.012));
  g.save();
  for (const wait of waits) {
    const space = wait.grid === 'calibrated' ? answer.calibration_grid : answer.grid;
    if (!space) continue;
    const colour = INPUT_COLOURS[wait.input % INPUT_COLOURS.length];
    const bold = wait.id === focus;
    for (const target of wait.targets) {
      const [x, y, w, h] = target.cell;
      const corners = [[x, y], [x + w, y], [x + w, y + h], [x, y + h]].map(([cx, cy]) => view.gridPixel(space, cx, cy));
      // The region: a dark halo under a thick outline in the input's colour, filled brighter while the
      // landmark is in it; a region to leave is dashed.
      outline(g, corners);
      g.fillStyle = colour + (target.inside ? '70' : '30');
      g.fill();
      g.setLineDash(target.leave ? [10, 6] : []);
      g.lineWidth = (bold ? 3 : 2) * size / 2 + 3;
      g.strokeStyle = 'rgba(0, 0, 0, 0.6)';
      g.stroke();
      g.lineWidth = (bold ? 3 : 2) * size / 2;
      g.strokeStyle = colour;
      g.stroke();
      g.setLineDash([]);
      let marker = null;
      if (target.at) {
        marker = view.pixel(target.at[0], target.at[1]);
        if (!target.inside) {
          const to = nearestOnOutline(marker, corners);
          g.lineWidth = Math.max(2, size / 2);
          g.strokeStyle = colour;
          g.setLineDash([size, size / 2]);
          view.line(marker, to);
          g.setLineDash([]);
        }
      }
      if (bold || !target.at) {
        // The landmark, above the region and kept on the canvas; "not seen" when it is not.
        const label = `${target.landmark.replace(/_/g, ' ')}${target.at ? '' : ' (not seen)'}`;
        const top = corners.reduce((a, b) => (b[1] < a[1] ? b : a));
        g.font = `bold ${Math.round(size * 2.4)}px sans-serif`;
        g.textAlign = 'left';
        const width = g.measureText(label).width;
        const at = [Math.max(2, Math.min(view.canvas.width - width - 2, top[0] - width / 2)), Math.max(size * 2.6, top[1] - 6)];
        g.lineWidth = 4;
        g.strokeStyle = 'black';
        g.fillStyle = colour;
        g.strokeText(label, ...at);
        g.fillText(label, ...at);
      }
      drawn.push({ input: wait.id, landmark: target.landmark, corners, marker, colour });
    }
  }
  // The landmarks' dots over everything else, the focused input's on top.
  for (const { marker, colour } of drawn) {
    if (!marker) continue;
    g.beginPath();
    g.arc(marker[0], marker[1], size * 1.3, 0, 2 * Math.PI);
    g.fillStyle = colour;
    g.fill();
    g.lineWidth = 2;
    g.strokeStyle = 'white';
    g.stroke();
  }
  g.restore();
  return drawn;
}
