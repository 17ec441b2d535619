// The studio's tuning of an input: a panel per input with its maximum duration, cooldown, mirror and
// action mode, each step's hold time and a button per region of the step, which chooses it on the
// picture (region_editor.js). Every change goes to the server as a "tune" command; the server checks it
// with the library, makes it live, runs the check table again and answers: a refusal is shown next to its
// field, in the library's words, and the field goes back to the value in use. Undo and Redo step through
// the changes made in memory, as the server counts them.
import { tuneCommand, pageCommand } from './protocol.js';
import { RegionEditor } from './region_editor.js';

// The fields of an input, with the schema range each takes from the server's limits.
const NUMBER_FIELDS = [
  ['max_duration_ms', 'maximum duration (ms)'],
  ['cooldown_ms', 'cooldown (ms)'],
];

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  e.append(...children);
  return e;
}

let answers = 0;  // answer boxes numbered, for the fields that name theirs

// Where the answer to a field's change is shown: a status line next to it.
function answerBox() {
  return element('span', { className: 'tune-answer', role: 'status' });
}

export class InputEditor {
  // `box` holds the panels, `layer` is the canvas over the picture, `view` the picture's View, `send`
  // sends a command's text; `undo` and `redo` are the buttons.
  constructor({ box, layer, view, send, undo, redo, status }) {
    this.box = box;
    this.send = send;
    this.undoButton = undo;
    this.redoButton = redo;
    this.status = status;
    this.inputs = [];
    this.limits = null;
    this.regions = new RegionEditor(layer, view, (constraint, cell) => {
      const { input, step } = this.regions;
      this.send(tuneCommand(input.id, 'cell', cell, { step, constraint }));
      this.say(input.id, step, constraint);
    });
    this.regions.chosen = () => this.pressed();
    undo.addEventListener('click', () => this.send(pageCommand('undo')));
    redo.addEventListener('click', () => this.send(pageCommand('redo')));
    this.history(0, 0);
  }

  // The schema's ranges, from the server's greeting.
  setLimits(limits) {
    this.limits = limits;
    this.regions.limits = limits;
  }

  history(undo, redo) {
    this.undoButton.disabled = !(undo > 0);
    this.redoButton.disabled = !(redo > 0);
    this.undoButton.title = `${undo ?? 0} change${undo === 1 ? '' : 's'} to undo`;
    this.redoButton.title = `${redo ?? 0} change${redo === 1 ? '' : 's'} to redo`;
  }

  // A "hello" or "config" message: the panels of its inputs, kept (and their focus) when the inputs are
  // the same ones with the same steps and regions, so that a change does not take the field from under
  // the person typing in it.
  show(message) {
    const inputs = message.error ? [] : message.inputs ?? [];
    this.history(message.undo, message.redo);
    const shape = (list) => JSON.stringify(list.map((i) => [i.id, (i.steps ?? []).map((s) => [s.id, s.cells.map((c) => c.id)])]));
    if (shape(inputs) !== shape(this.inputs) || this.box.children.length !== inputs.length) {
      this.box.replaceChildren(...inputs.map((input) => this.panel(input)));
    }
    this.inputs = inputs;
    for (const input of inputs) this.fill(input);
    this.regions.update(inputs);
    this.pressed();
    this.box.parentElement.hidden = inputs.length === 0;
  }

  field(input, field, step, constraint) {
    const panel = [...this.box.children].find((p) => p.dataset.input === input);
    return panel?.querySelector(`[data-field="${field}"]${step === undefined || step === null ? '' : `[data-step="${step}"]`}` +
      `${constraint === undefined || constraint === null ? '' : `[data-constraint="${constraint}"]`}`);
  }

  panel(input) {
    const panel = element('fieldset', { className: 'tune' });
    panel.dataset.input = input.id;
    panel.append(element('legend', { textContent: `Tune ${input.id}` }));
    const range = (name) => this.limits?.[name] ?? [0, undefined];
    const number = (field, text, step) => {
      const [min, max] = range(field);
      const box = element('input', { type: 'number', min, max, step: 1, required: true });
      box.dataset.field = field;
      if (step !== undefined) box.dataset.step = step;
      box.addEventListener('change', () => {
        const value = Number(box.value);
        if (box.value === '' || !Number.isInteger(value)) {
          this.say(input.id, step, undefined, 'a whole number of milliseconds', field);
          this.fill(this.inputs.find((i) => i.id === input.id));
          return;
        }
        this.send(tuneCommand(input.id, field, value, step === undefined ? {} : { step }));
      });
      return element('label', { textContent: `${text} ` }, box, answerBox());
    };
    for (const [field, text] of NUMBER_FIELDS) panel.append(number(field, text));
    const mirror = element('input', { type: 'checkbox' });
    mirror.dataset.field = 'mirror';
    mirror.addEventListener('change', () => this.send(tuneCommand(input.id, 'mirror', mirror.checked)));
    panel.append(element('label', {}, mirror, ' also mirrored (the other side of the body)', answerBox()));
    const mode = element('select');
    mode.dataset.field = 'action_mode';
    for (const text of this.limits?.action_modes ?? ['single_press', 'hold', 'repeat']) {
      mode.append(element('option', { value: text, textContent: text.replace('_', ' ') }));
    }
    mode.addEventListener('change', () => this.send(tuneCommand(input.id, 'action_mode', mode.value)));
    panel.append(element('label', { textContent: 'action mode ' }, mode, answerBox()));
    (input.steps ?? []).forEach((step, s) => {
      const group = element('div', { className: 'tune-step' });
      group.append(number('hold_ms', `hold time of step ${step.id} (ms)`, s));
      step.cells.forEach((cell, c) => {
        const choose = element('button', { type: 'button', className: 'region' });
        choose.dataset.field = 'cell';
        choose.dataset.step = s;
        choose.dataset.constraint = c;
        choose.setAttribute('aria-pressed', 'false');
        choose.addEventListener('click', () => {
          const current = this.inputs.find((i) => i.id === input.id);
          this.regions.choose(current, s, c);
          this.pressed();
          this.say(input.id, s, c);
          this.regions.layer.focus();
        });
        group.append(element('span', { className: 'region-box' }, choose, answerBox()));
      });
      panel.append(group);
    });
    return panel;
  }

  // The panel's fields show the input as the server holds it.
  fill(input) {
    if (!input) return;
    const set = (field, value, step) => {
      const box = this.field(input.id, field, step);
      if (!box) return;
      if (box.type === 'checkbox') box.checked = value;
      else box.value = String(value);
    };
    set('max_duration_ms', input.max_duration_ms);
    set('cooldown_ms', input.cooldown_ms);
    set('mirror', input.mirror);
    set('action_mode', input.action_mode);
    (input.steps ?? []).forEach((step, s) => {
      set('hold_ms', step.hold_ms, s);
      step.cells.forEach(({ id, landmark, cell: [x, y, w, h] }, c) => {
        const button = this.field(input.id, 'cell', s, c);
        if (button) button.textContent = `region ${id || c + 1} of ${landmark}: ${w}×${h} at ${x}, ${y}`;
      });
    });
    this.pressed();
  }

  // Which region button is the chosen one.
  pressed() {
    const { input, step, constraint } = this.regions;
    for (const button of this.box.querySelectorAll('button.region')) {
      const on = input !== null && button.closest('fieldset').dataset.input === input.id &&
        Number(button.dataset.step) === step && Number(button.dataset.constraint) === constraint;
      button.setAttribute('aria-pressed', String(on));
    }
    const cell = this.regions.cell();
    this.status.textContent = cell
      ? `${input.id}, step ${input.steps[step].id}: region ${constraint + 1} chosen on the picture — drag it or its edges, or use the arrow keys there (shift+arrows resize)`
      : '';
  }

  // Shows `text` next to a field (clearing it with none).
  say(input, step, constraint, text = '', field = constraint === undefined ? undefined : 'cell') {
    const control = field ? this.field(input, field, step, constraint) : null;
    const box = control?.parentElement.querySelector('.tune-answer');
    if (!box) return;
    box.textContent = text ? ` ${text}` : '';
    box.dataset.state = text ? 'refused' : '';
    // A screen reader says why with the field.
    if (!box.id) box.id = `tune-answer-${++answers}`;
    control.setAttribute('aria-describedby', box.id);
    control.setAttribute('aria-invalid', String(Boolean(text)));
  }

  // The server's answer to a tune command: nothing more to say when applied, the library's message next
  // to the field when refused (which goes back to the value in use).
  answer(message) {
    this.say(message.input, message.step ?? undefined, message.constraint ?? undefined,
      message.state === 'refused' ? message.message : '', message.field);
    if (message.state === 'refused') {
      const input = this.inputs.find((i) => i.id === message.input);
      this.fill(input);
      this.regions.update(this.inputs);
    }
  }

  draw(answer) {
    this.regions.draw(answer);
  }
}
