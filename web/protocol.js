// Every message between this page and `orv live`, both ways, read and built here and nowhere else on the
// page's side (host/live/protocol.cpp is the server's side). web/protocol/ holds one recorded example of
// each, which the tests of both sides check them against.
//
// Server to page: "hello" on connecting, "config" when the configuration file changed, "frame" the answer
// to each frame taken ("error" in it holds the library's refusal while no configuration is in use, and
// then every list is empty), "error" a frame refused, "recording" the studio's recording began, added an
// input or failed, "save" the file saved, a save refused, or the file changed on disk under unsaved
// inputs, "binding" an input's keys set from the page or refused, "checks" the check table of the kept
// recordings, "profile" the profile took the configuration of the focused program (or its own), "tune" a
// value set from the page taken or refused with the library's message, "picture" the drawing `orv draw`
// makes of an input a recording just added. Page to server: one session line per frame, or a command
// ("record", "lookalike", "stop", "save", "reload", "undo", "redo", "bind" an input to the key pressed or
// the text typed, or "tune" one value of an input), which names no file.
import { sessionFrame } from './frame.js';

const is = {
  string: (v) => typeof v === 'string',
  number: (v) => typeof v === 'number' && Number.isFinite(v),
  boolean: (v) => typeof v === 'boolean',
  array: Array.isArray,
  object: (v) => v !== null && typeof v === 'object' && !Array.isArray(v),
  null: (v) => v === null,
};

const configuration = {
  config: 'string', inputs: 'array', error: 'string|null', needs: 'object|null', undo: 'number', redo: 'number',
};

// The fields of each message the server sends, and what each holds.
export const SERVER_MESSAGES = {
  hello: { ...configuration, video: 'object|null', keys: 'string|null', limits: 'object' },
  config: configuration,
  frame: {
    t_ms: 'number', accepted: 'boolean', tracked: 'boolean', calibrated: 'boolean', progress: 'number',
    tracking: 'string', advice: 'string', outside: 'array', events: 'array', controls: 'array', active: 'array',
    grid: 'object|null', calibration_grid: 'object|null', waits: 'array', hands: 'array', keys: 'boolean',
    pointer: 'object|null', server_us: 'number', error: 'string|null', not_counted: 'string|null',
  },
  error: { message: 'string', refused: 'number' },
  recording: { state: 'string', input: 'string|null', session: 'string|null', message: 'string|null' },
  save: { state: 'string', message: 'string|null' },
  binding: { state: 'string', input: 'string', keys: 'string|null', message: 'string|null' },
  checks: { rows: 'array' },
  profile: { profile: 'string', program: 'string|null', configuration: 'string', why: 'string' },
  tune: {
    state: 'string', input: 'string', field: 'string', step: 'number|null', constraint: 'number|null',
    message: 'string|null',
  },
  picture: { input: 'string', svg: 'string' },
};

// The commands the page sends; "type" comes first, which is how the server tells them from frames.
export const PAGE_COMMANDS = ['record', 'lookalike', 'stop', 'save', 'reload', 'undo', 'redo'];

export class ProtocolError extends Error {}

// One message from the server, checked: its type is known and every field it must have is there and of
// its kind. Throws ProtocolError saying what is wrong.
export function readServerMessage(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch (e) {
    throw new ProtocolError(`not JSON: ${e.message}`);
  }
  if (!is.object(message)) throw new ProtocolError('not a JSON object');
  const fields = SERVER_MESSAGES[message.type];
  if (!fields) throw new ProtocolError(`unknown message type ${JSON.stringify(message.type)}`);
  for (const [name, kinds] of Object.entries(fields)) {
    if (!kinds.split('|').some((kind) => is[kind](message[name]))) {
      throw new ProtocolError(`"${message.type}" message: "${name}" must be ${kinds.replace('|', ' or ')}`);
    }
  }
  return message;
}

// The page's frame: the tracker's results as one session line (frame.js), the object and its text.
export function pageFrame(results, tMs, sequence, aspect) {
  const frame = sessionFrame(results, tMs, sequence, aspect);
  return { frame, text: JSON.stringify(frame) };
}

// A command to the server, as text.
export function pageCommand(type) {
  if (!PAGE_COMMANDS.includes(type)) throw new ProtocolError(`unknown command ${JSON.stringify(type)}`);
  return JSON.stringify({ type });
}

// The "bind" command: the input's keys become the key pressed in its field, as the browser names it
// (KeyboardEvent.code; the server maps it through its key table) with the modifiers held, or the text.
export function bindCommand(input, pressed) {
  if (typeof pressed.text === 'string') return JSON.stringify({ type: 'bind', input, text: pressed.text });
  return JSON.stringify({
    type: 'bind', input, code: pressed.code,
    control: !!pressed.ctrlKey, alt: !!pressed.altKey, shift: !!pressed.shiftKey, meta: !!pressed.metaKey,
  });
}

// The "tune" command: one value of an input set. `at` names the step of a step's "hold_ms", and the step
// and constraint of a "cell" ([x, y, width, height] in grid cells); the server checks the value with the
// library and answers with a "tune" message.
export function tuneCommand(input, field, value, at = {}) {
  const command = { type: 'tune', input, field };
  if (at.step !== undefined) command.step = at.step;
  if (at.constraint !== undefined) command.constraint = at.constraint;
  command.value = value;
  return JSON.stringify(command);
}
