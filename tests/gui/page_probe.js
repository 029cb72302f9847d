// Run inside the page by the smoke test (as an async function body): calls the
// bridge the way the page does and reports what came back.
const ipc = window.__VALDRIN_IPC__;
const call = async (cmd, args) => {
  try {
    return { ok: true, value: await ipc.invoke(cmd, JSON.stringify(args)) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
};
const r = {};
r.scan = await call('scan_text', { text: 'mail a@b.com', sensitivity: 60, customPatterns: [] });
r.bad_args = await call('scan_text', { text: 1 });
r.unknown = await call('no_such_command', {});
r.clipboard = await call('plugin:clipboard-manager|read_text', {});
r.close = await call('plugin:window|close', {});
r.file_url = await call('plugin:opener|open_url', { url: 'file:///etc/passwd' });
r.version = await call('plugin:app|version', {});
localStorage.setItem('valdrin_probe', 'kept');
r.storage = localStorage.getItem('valdrin_probe');
r.frozen = Object.isFrozen(ipc);
// Copy Safe Prompt and new pattern ids need a secure origin.
r.secure = window.isSecureContext && !!navigator.clipboard && typeof crypto.randomUUID === 'function';
// The Regex Builder's preview runs in a worker of the page's own script: it answers, and a
// backtracking pattern never holds this script up: the worker is stopped at its time limit,
// or the web view's engine gives up on the pattern by itself first.
const until = async (test, ms) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((f) => setTimeout(f, 50))) {
    if (test()) return true;
  }
  return false;
};
const setField = (label, value) => {
  const field = document.querySelector(`[aria-label="${label}"]`);
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
};
[...document.querySelectorAll('button')].find((b) => b.textContent === 'Regex Builder').click();
const caption = () => document.querySelector('[data-testid=match-caption]')?.textContent;
r.preview = await until(() => caption() === 'Matches (2)', 10000);
setField('Test String', 'a'.repeat(30) + '!');
setField('Pattern', '(a+)+$');
const started = performance.now();
let tick = started;
r.longest_pause_ms = 0;
r.stopped = await until(() => {
  const now = performance.now();
  r.longest_pause_ms = Math.max(r.longest_pause_ms, Math.round(now - tick));
  tick = now;
  r.timed_out = document.querySelector('[data-testid=preview-timeout]') !== null;
  return r.timed_out || caption() !== 'Matches (2)';
}, 10000);
r.stopped_after_ms = Math.round(performance.now() - started);
// Left open for the test to cancel; its answer shows in the IPC lines.
ipc.invoke('plugin:dialog|open', JSON.stringify({ options: { multiple: false, directory: false,
  filters: [{ name: 'Text', extensions: ['txt'] }] } })).catch(() => {});
return r;
