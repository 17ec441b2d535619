// The page's side of the protocol against the recorded examples of web/protocol/, which the server's
// test (tests/host/live/protocol_test.cpp) builds: every server message is read as it is, broken ones are
// refused with the reason, and the page's frame is built as recorded. Node alone, no npm packages:
//   node --test web/test/protocol.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readServerMessage, pageFrame, pageCommand, bindCommand, tuneCommand, ProtocolError, SERVER_MESSAGES, PAGE_COMMANDS } from '../protocol.js';

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const examples = path.join(web, 'protocol');
const example = (name) => fs.readFileSync(path.join(examples, `${name}.json`), 'utf8');
const serverExamples = fs.readdirSync(examples).filter((f) => !f.startsWith('page_')).map((f) => f.replace(/\.json$/, ''));

test('every server message type has an example, and every example is read as it stands', () => {
  const types = new Set();
  for (const name of serverExamples) {
    const message = readServerMessage(example(name));
    assert.deepEqual(message, JSON.parse(example(name)), name);
    types.add(message.type);
  }
  assert.deepEqual([...types].sort(), Object.keys(SERVER_MESSAGES).sort());
});

test('the answer to a frame while the configuration is refused carries the refusal and empty lists', () => {
  const answer = readServerMessage(example('frame_refused'));
  assert.match(answer.error, /^broken\.json: /);
  for (const list of ['events', 'controls', 'active', 'waits']) assert.deepEqual(answer[list], [], list);
  assert.equal(readServerMessage(example('frame')).error, null);
});

test('an input waiting on a region is told in words without cells, with the region and where its landmark is', () => {
  const [wait] = readServerMessage(example('frame_waiting')).waits;
  assert.match(wait.why, /\[/);  // the engine's terms keep the cells
  assert.doesNotMatch(wait.words, /[[\]]/);
  assert.match(wait.words, /nose/);
  assert.ok(wait.targets.length > 0);
  for (const target of wait.targets) {
    assert.equal(target.cell.length, 4);
    assert.ok(target.at === null || target.at.every((v) => v >= 0 && v <= 1), JSON.stringify(target));
    assert.equal(typeof target.inside, 'boolean');
  }
  // Nothing is waited on once an input fired.
  assert.deepEqual(readServerMessage(example('frame')).waits[0].targets, []);
});

test('the drawing of a new input comes as its id and an SVG document', () => {
  const picture = readServerMessage(example('picture'));
  assert.equal(picture.input, 'movement_1');
  assert.match(picture.svg, /^<svg /);
  assert.throws(() => readServerMessage(JSON.stringify({ ...picture, svg: null })), /"picture" message: "svg" must be string/);
});

test('a broken server message is refused with what is wrong', () => {
  const frame = JSON.parse(example('frame'));
  const cases = [
    ['not json', /not JSON/],
    ['[1]', /not a JSON object/],
    ['{"type":"bye"}', /unknown message type "bye"/],
    [JSON.stringify({ ...frame, events: undefined }), /"frame" message: "events" must be array/],
    [JSON.stringify({ ...frame, error: 3 }), /"frame" message: "error" must be string or null/],
    [JSON.stringify({ ...JSON.parse(example('error')), refused: '1' }), /"error" message: "refused" must be number/],
  ];
  for (const [text, reason] of cases) assert.throws(() => readServerMessage(text), (e) => e instanceof ProtocolError && reason.test(e.message), text);
});

test("the page's frame from a recorded tracker result is the recorded session line", () => {
  const results = JSON.parse(fs.readFileSync(path.join(web, 'test/holistic_results.json'), 'utf8'));
  const { frame, text } = pageFrame(results, 0, 1, 0.5625);
  assert.equal(text, example('page_frame').trim());
  assert.equal(frame.body.length, 33);
  assert.equal(frame.hands.length, 2);
});

test("the page's commands are the recorded ones, and an unknown one is not sent", () => {
  for (const type of PAGE_COMMANDS) assert.equal(pageCommand(type), example(`page_${type}`).trim());
  assert.throws(() => pageCommand('erase'), ProtocolError);
});

test('the bind command is the recorded one, for a key pressed with a modifier and for text', () => {
  assert.equal(bindCommand('movement_1', { code: 'KeyA', ctrlKey: true, altKey: false }), example('page_bind').trim());
  assert.equal(bindCommand('movement_1', { text: 'hi' }), example('page_bind_text').trim());
  assert.equal(readServerMessage(example('binding')).keys, 'control+a');
});

test('the tune command is the recorded one, and the answer names the field it was for', () => {
  assert.equal(tuneCommand('squat', 'cell', [-9, 8, 27, 11], { step: 0, constraint: 0 }), example('page_tune').trim());
  assert.equal(tuneCommand('squat', 'cooldown_ms', 400), '{"type":"tune","input":"squat","field":"cooldown_ms","value":400}');
  const answer = readServerMessage(example('tune'));
  assert.deepEqual([answer.state, answer.field, answer.step], ['refused', 'cooldown_ms', null]);
  assert.match(answer.message, /Expected a bounded integer \(allowed: 0 to 10000\)/);
  const hello = readServerMessage(example('hello'));
  assert.deepEqual(hello.limits.cooldown_ms, [0, 10000]);
  assert.deepEqual(hello.inputs[0].steps[0].cells[0].cell, [-9, 7, 27, 11]);
  assert.throws(() => readServerMessage(JSON.stringify({ ...JSON.parse(example('config')), undo: null })),
    /"config" message: "undo" must be number/);
});

test("the page shows the pointer's place, whether it follows and why not, and the dwell", async () => {
  const { pointerText } = await import('../pointer_view.js');
  const pointer = readServerMessage(example('frame')).pointer;
  const cases = [
    [null, ''],
    [pointer, 'pointer: at 25 % across, 75 % down, following, dwell click 50 %'],
    [{ ...pointer, frozen: true, why: 'paused', dwell: 0 }, 'pointer: at 25 % across, 75 % down, frozen (paused)'],
    [{ placed: false, x: 0.5, y: 0.5, frozen: true, why: 'tracking lost', dwell: 0 }, 'pointer: not placed yet, frozen (tracking lost)'],
  ];
  for (const [given, text] of cases) assert.equal(pointerText(given), text);
  assert.throws(() => readServerMessage(JSON.stringify({ ...JSON.parse(example('frame')), pointer: 3 })),
    /"frame" message: "pointer" must be object or null/);
});

test('the page says which configuration the profile runs and why', async () => {
  const { profileText } = await import('../profile_view.js');
  const message = readServerMessage(example('profile'));
  assert.equal(profileText(message), "profile browse.profile.json: firefox's configuration, browse.json (firefox is focused)");
  assert.equal(profileText({ ...message, program: null, configuration: 'desk.json', why: 'XTerm is focused, which the profile does not list' }),
    'profile browse.profile.json: its own configuration, desk.json (XTerm is focused, which the profile does not list)');
});
