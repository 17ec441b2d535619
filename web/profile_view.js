// Which configuration the profile runs, as the server's "profile" messages tell it: the focused program's
// or the profile's own, and why.

// The line the page shows for a "profile" message.
export function profileText(message) {
  const which = message.program ? `${message.program}'s configuration` : 'its own configuration';
  return `profile ${message.profile}: ${which}, ${message.configuration} (${message.why})`;
}

export function showProfile(element, message) {
  element.hidden = false;
  element.textContent = profileText(message);
  document.body.dataset.program = message.program ?? '';
}
