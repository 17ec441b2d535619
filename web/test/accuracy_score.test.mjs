// The accuracy table's scoring: the page's events matched to the repetitions counted by eye, and missed
// repetitions put into words from what `orv replay --explain` prints for a recorded session, and the
// table's clips each counted by a valid configuration.
//   node web/test/accuracy_score.test.mjs ORV SOURCE_DIR
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { explainedLines, score, whyMissed } from '../bench/accuracy_score.mjs';

const [orv, source] = process.argv.slice(2);

test('events are matched to the spans seen by eye, from 0.5 s before a span to 1 s after it', () => {
  const clip = { inputs: ['squat'], by_eye: [[1.2, 3.4], [6.0, 9.0]] };
  const cases = [
    { what: 'one event in each span', at: [1.33, 6.13], counted: 2, missed: [], extra: [] },
    { what: 'early within the margin, late within the margin', at: [0.75, 9.9], counted: 2, missed: [], extra: [] },
    { what: 'too early and too late', at: [0.6, 10.1], counted: 2, missed: [[1.2, 3.4], [6.0, 9.0]], extra: [0.6, 10.1] },
    { what: 'two events in one span', at: [2.0, 2.5, 7.0], counted: 3, missed: [], extra: [2.5] },
    { what: 'during the still lead-in', at: [-1.0, 2.0, 7.0], counted: 3, missed: [], extra: [-1.0] },
    { what: 'no event', at: [], counted: 0, missed: [[1.2, 3.4], [6.0, 9.0]], extra: [] },
  ];
  for (const c of cases) {
    // On the session's clock, after a still lead-in of 3000 ms; another input's event never counts.
    const events = [...c.at.map((s) => ({ id: 'squat', t_ms: Math.round(3000 + s * 1000) })), { id: 'other', t_ms: 5000 }];
    const result = score(clip, events, 3000);
    assert.equal(result.counted, c.counted, c.what);
    assert.deepEqual(result.missed, c.missed, c.what);
    assert.deepEqual(result.extra.map((e) => e.s), c.extra, c.what);
  }
});

const explain = (configuration, session) => explainedLines(
  execFileSync(orv, ['replay', configuration, session, '--explain'], { cwd: source, encoding: 'utf8' }), 0);

test('a hold too short says how much of it was still to go at least', () => {
  // The hands come up at 1867 ms and are down in the frame of 2267 ms: under 400 ms, the hold needs 500.
  const lines = explain('examples/hands_up/hands_up.json', 'examples/hands_up/too_short.jsonl');
  const why = whyMissed({ inputs: ['hands_up'] }, lines, [1.8, 2.3]);
  assert.equal(why, 'hands_up: reached step 1 of 1; its hold broke off with at least 100 ms to go');
});

test('a repetition before calibration says so, in the tracking and in the input', () => {
  const lines = explain('examples/hands_up/hands_up.json', path.join(source, 'examples/hands_up/hands_up.jsonl'));
  const why = whyMissed({ inputs: ['hands_up'] }, lines, [0.0, 0.4]);
  assert.equal(why, 'tracking: calibrating, tracking; hands_up: not calibrated yet, then waited for its first step');
});

test('a hold that tracking broke off says what was left of it then', () => {
  // Lines of the arm raise on the small person's clip (lead-in 3000 ms): her shoulders' width dips under
  // the 0.08 of the picture the grid needs while her hands are up.
  const lines = explainedLines([
    '{"t_ms":5300,"tracking":"tracking"}',
    '{"t_ms":5332,"input":"hands_up","state":"step","step":1,"of":1,"step_id":"up","hold_left_ms":500}',
    '{"t_ms":5465,"tracking":"too_far","advice":"come closer","shoulder_width":0.078,"needed":0.08}',
    '{"t_ms":5465,"input":"hands_up","state":"not_tracked","hold_left_ms":367}',
    '{"t_ms":5799,"tracking":"tracking"}',
    '{"t_ms":5799,"input":"hands_up","state":"idle","waiting_on":[]}',
  ].join('\n'), 3000);
  assert.equal(whyMissed({ inputs: ['hands_up'] }, lines, [2.0, 3.0]),
    'tracking: tracking, too far (shoulders 0.078 of the picture apart, 0.08 needed); hands_up: reached step 1 of 1; ' +
    'its hold broke off with at least 367 ms to go');
});

test('every clip of the table names a valid configuration that has the inputs it counts', async () => {
  const { CLIPS } = await import('../bench/footage.mjs');
  for (const clip of CLIPS) {
    assert.equal(execFileSync(orv, ['check', clip.configuration], { cwd: source, encoding: 'utf8' }), 'ok\n', clip.name);
    const ids = JSON.parse(fs.readFileSync(path.join(source, clip.configuration), 'utf8')).inputs.map((i) => i.id);
    for (const id of clip.inputs) assert.ok(ids.includes(id), `${clip.name}: ${id} is not an input of ${clip.configuration}`);
    assert.ok(clip.by_eye.length > 0 && clip.by_eye.every(([from, to]) => from < to), `${clip.name}: spans counted by eye`);
  }
});

test('the jumping-jack configuration counts each jack once, and neither arms alone nor half jacks', () => {
  // Motion scripts beside the configuration, each made a session (on the session's clock, lead-in 1500);
  // at 10 frames a second, too, where a jack is a frame or two open and a frame or two closed.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orv-jacks-'));
  const cases = [
    { motion: 'jumping_jacks', events: [1733, 2500, 3300] },
    { motion: 'jumping_jacks', fps: 10, events: [1800, 2500, 3300] },
    { motion: 'arms_only', events: [] },
    { motion: 'half_jacks', events: [] },
  ];
  try {
    assert.equal(execFileSync(orv, ['check', 'web/bench/accuracy/jumping_jacks.json'], { cwd: source, encoding: 'utf8' }), 'ok\n');
    for (const c of cases) {
      const what = `${c.motion} at ${c.fps ?? 30} frames/s`;
      const script = fs.readFileSync(path.join(source, `web/bench/accuracy/${c.motion}.motion`), 'utf8');
      const session = path.join(dir, `${c.motion}_${c.fps ?? 30}.jsonl`);
      execFileSync(orv, ['synth', '-', '-o', session], { input: c.fps ? script.replace(/^fps 30$/m, `fps ${c.fps}`) : script });
      const out = execFileSync(orv, ['replay', 'web/bench/accuracy/jumping_jacks.json', session, '--quiet'],
        { cwd: source, encoding: 'utf8' });
      const events = out.split('\n').filter((l) => l).map((l) => JSON.parse(l)).filter((l) => l.event === 'jumping_jack');
      assert.deepEqual(events.map((e) => e.t_ms), c.events, what);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
