// The page embedded when the real page has not been built: it says so and
// makes one call over the bridge, so the shell's round trip can be seen.
const root = document.getElementById('root');
const heading = document.createElement('h1');
heading.textContent = 'valdrin';
const note = document.createElement('p');
note.textContent = 'The page has not been built; run "npm run build" in ui/ and rebuild.';
const status = document.createElement('p');
status.id = 'bridge-status';
status.textContent = 'bridge: waiting';
root.append(heading, note, status);

const bridge = window.__VALDRIN_IPC__;
if (!bridge) {
  status.textContent = 'bridge: not available';
} else {
  bridge
    .invoke('remember_settings', JSON.stringify({ sensitivity: 60, mode: 'mask' }))
    .then((answer) => { status.textContent = 'bridge: answered ' + answer; })
    .catch((error) => { status.textContent = 'bridge: failed ' + String(error); });
}
