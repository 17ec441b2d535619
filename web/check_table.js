// The studio's check table: every kept recording replayed against every input by the server (an input's
// own recording must fire it, a look-alike nothing, and whatever else a recording fires is a conflict),
// one row each, pass or fail in words.
export function showChecks(message, table) {
  const body = table.tBodies[0];
  body.replaceChildren();
  table.hidden = message.rows.length === 0;
  for (const row of message.rows) {
    const tr = document.createElement('tr');
    tr.dataset.pass = String(row.pass);
    const cells = [
      row.recording,
      row.input ?? 'look-alike',
      row.fired.length ? row.fired.join(', ') : 'nothing',
      row.pass ? 'pass' : 'fail',
      row.verdict,
    ];
    for (const text of cells) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    body.append(tr);
  }
}
