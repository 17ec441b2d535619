// The studio's keys for an input: "press the key" records the key pressed in the field (with the
// modifiers held, as a shortcut), a text field the text to type instead. The page sends the browser's
// own name of the key (KeyboardEvent.code); the server maps it through its key table, answers with the
// key's name or why it was refused, and every page then shows the input's keys from its configuration.
import { bindCommand } from './protocol.js';

const MODIFIERS = /^(Shift|Control|Alt|Meta|OS)(Left|Right)$/;

// The controls of one input, which send their command through send(text).
export function keyControls(input, send) {
  const box = document.createElement('span');
  box.className = 'binding';
  const keyLabel = document.createElement('label');
  keyLabel.textContent = `press the key for ${input.id} `;
  const key = document.createElement('input');
  key.type = 'text';
  key.readOnly = true;
  key.className = 'key';
  key.value = input.keys ?? '';
  key.dataset.keys = key.value;
  key.placeholder = 'press a key';
  key.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return;  // moves on
    event.preventDefault();
    if (MODIFIERS.test(event.code) || event.repeat) return;  // waits for the key they modify
    key.value = '…';
    send(bindCommand(input.id, event));
  });
  keyLabel.append(key);
  const textLabel = document.createElement('label');
  textLabel.textContent = ` or type text `;
  const text = document.createElement('input');
  text.type = 'text';
  text.className = 'text';
  text.addEventListener('change', () => {
    if (text.value !== '') send(bindCommand(input.id, { text: text.value }));
  });
  textLabel.append(text);
  const answer = document.createElement('span');
  answer.className = 'bound';
  answer.setAttribute('role', 'status');
  box.append(keyLabel, textLabel, answer);
  return box;
}

// The server's answer to a bind command, shown at the input's controls.
export function showBinding(message, lights) {
  const li = [...lights.children].find((item) => item.dataset.input === message.input);
  const answer = li?.querySelector('.bound');
  if (!answer) return;
  if (message.state === 'bound') {
    li.querySelector('.key').value = message.keys;
    answer.textContent = ` keys: ${message.keys}`;
    answer.dataset.state = 'bound';
  } else {
    li.querySelector('.key').value = li.querySelector('.key').dataset.keys;
    answer.textContent = ` refused: ${message.message}`;
    answer.dataset.state = 'refused';
  }
}
