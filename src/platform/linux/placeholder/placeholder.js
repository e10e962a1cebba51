// Stand-in page used until the real interface is built: shows which window it
// is in and the events and command results it sees.
const host = window.__HOURLOOM__ ?? {};
const log = (line) => { document.getElementById('log').textContent += line + '\n'; };
const invoke = (cmd, args = {}) => window.webkit.messageHandlers.hourloom.postMessage({ cmd, args });
host.dispatch = (name, payload) => log(`event ${name} ${JSON.stringify(payload)}`);
document.getElementById('label').textContent = `window: ${host.label}`;
if (host.label === 'widget') {
  document.documentElement.classList.add('widget');
  document.getElementById('root').addEventListener('mousedown', () =>
    window.webkit.messageHandlers.hourloom.postMessage({ window: 'start_drag' }));
} else {
  invoke('get_settings').then((s) => log(`settings ${JSON.stringify(s)}`), (e) => log(`error ${e}`));
}
