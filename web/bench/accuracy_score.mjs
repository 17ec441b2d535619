// How the accuracy command scores one pass of a clip: the page's events matched to the repetitions
// counted by eye, and each missed repetition put into words from `orv replay --explain` of the recorded
// session. Times are seconds on the clip's clock (the session's milliseconds less the still lead-in).

// An event counts for a repetition seen by eye from a little before its span (the library can fire as
// the pose is reached, before a person calls it done) to a while after it (the page's latency).
export const EARLY_S = 0.5;
export const LATE_S = 1.0;

// Events of the clip's inputs, each matched to the first span still unmatched that it falls in; those
// that match none are extra, spans that no event matched are missed.
export function score(clip, events, leadInMs) {
  const mine = events.filter((e) => clip.inputs.includes(e.id)).map((e) => ({ ...e, s: (e.t_ms - leadInMs) / 1000 }));
  const used = new Set();
  const missed = [];
  for (const span of clip.by_eye) {
    const hit = mine.findIndex((e, k) => !used.has(k) && e.s >= span[0] - EARLY_S && e.s <= span[1] + LATE_S);
    if (hit >= 0) used.add(hit);
    else missed.push(span);
  }
  return { counted: mine.length, missed, extra: mine.filter((_, k) => !used.has(k)) };
}

// The JSON lines `orv replay --explain` printed, each with its time on the clip's clock.
export function explainedLines(text, leadInMs) {
  return text.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l))
    .map((l) => ({ ...l, s: (l.t_ms - leadInMs) / 1000 }));
}

const unique = (list) => [...new Set(list)];
const spoken = (text) => String(text).replaceAll('_', ' ');

function trackingWords(line) {
  const detail = [];
  if (line.shoulder_width !== undefined) detail.push(`shoulders ${line.shoulder_width} of the picture apart, ${line.needed} needed`);
  if (line.outside) detail.push(`${line.outside.map(spoken).join(' and ')} outside the picture`);
  return `${spoken(line.tracking)}${detail.length ? ` (${detail.join('; ')})` : ''}`;
}

const STATE_WORDS = { idle: 'waited for its first step', calibrating: 'not calibrated yet', not_tracked: 'not tracked',
  active: 'still active from the event before', waiting_for_release: 'waiting for release' };

// Why a repetition seen by eye from `from` to `to` gave no event, from what the explanation said while it
// lasted: the tracking states (when not simply tracking), and for each of the clip's inputs the step it
// reached, what its regions waited on, how close its hold came, and why its attempts ended.
export function whyMissed(clip, lines, [from, to]) {
  const inSpan = (l) => l.s >= from - EARLY_S && l.s <= to + LATE_S;
  const tracking = lines.filter((l) => l.tracking !== undefined);
  const before = tracking.filter((l) => l.s < from - EARLY_S).at(-1);
  const states = [before, ...tracking.filter(inSpan)].filter((l) => l);
  // Each state once, with the first line of it that says more than its name.
  const byState = unique(states.map((l) => l.tracking)).map((state) => trackingWords(
    states.find((l) => l.tracking === state && (l.shoulder_width !== undefined || l.outside)) ?? states.find((l) => l.tracking === state)));
  const words = [];
  if (byState.length && !(byState.length === 1 && byState[0] === 'tracking')) words.push(`tracking: ${byState.join(', ')}`);
  for (const id of clip.inputs) {
    const all = lines.filter((l) => l.input === id && l.state !== undefined);
    const mine = all.filter(inSpan);
    const parts = [];
    const steps = mine.filter((l) => l.state === 'step');
    if (steps.length) parts.push(`reached step ${Math.max(...steps.map((l) => l.step))} of ${steps[0].of}`);
    const waited = unique(mine.flatMap((l) => (l.waiting_on ?? []).filter((w) => w.status).map((w) => `${spoken(w.landmark)} ${spoken(w.status)}`)));
    if (waited.length) parts.push(`waited on ${waited.join(', ')}`);
    // A line comes only when the state changes: a hold with `hold_left_ms` to go at one line lasted until
    // the input's next line at most, so it broke off with at least the difference still to go, or with
    // exactly what that next line says is left (tracking lost keeps it).
    const toGo = mine.filter((l) => l.state === 'step' && l.hold_left_ms !== undefined).map((l) => {
      const next = all.find((n) => n.t_ms > l.t_ms);
      if (!next) return null;
      return next.state !== 'step' && next.hold_left_ms !== undefined ? next.hold_left_ms : l.hold_left_ms - (next.t_ms - l.t_ms);
    }).filter((left) => left !== null && left > 0);
    if (toGo.length) parts.push(`its hold broke off with at least ${Math.min(...toGo)} ms to go`);
    const ended = unique(mine.filter((l) => l.ended).map((l) => spoken(l.ended)));
    if (ended.length) parts.push(`attempt ended: ${ended.join(', ')}`);
    if (!parts.length) {
      const last = all.filter((l) => l.s < from - EARLY_S).at(-1);
      const seen = unique([...(last ? [last.state] : []), ...mine.map((l) => l.state)]);
      parts.push(seen.map((state) => STATE_WORDS[state] ?? spoken(state)).join(', then '));
    }
    words.push(`${id}: ${parts.join('; ')}`);
  }
  return words.join('; ');
}
