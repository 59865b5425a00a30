// Stands in for the page until the front end is built: says so, offers the window's close
// button, and registers for the progress event as the real page does when it mounts.
const ipc = window.__qv_ipc;
let lastId = 0;
const open = new Map();
ipc.resolve = (id, value) => {
  open.get(id)?.resolve(value);
  open.delete(id);
};
ipc.reject = (id, text) => {
  open.get(id)?.reject(text);
  open.delete(id);
};
ipc.event = () => {};

function call(cmd, args) {
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    open.set(id, { resolve, reject });
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ id, cmd, args }));
  });
}

const root = document.getElementById('root');
root.style.cssText =
  'font: 15px sans-serif; padding: 48px; color: #1e1b4b; background: #eef2ff; height: 100vh; box-sizing: border-box; margin: 0';
document.body.style.margin = '0';
root.innerHTML =
  '<h1 style="margin-top:0">Quorvane</h1><p>The page has not been built: install the front end and build again.</p>';
const close = document.createElement('button');
close.textContent = 'Close';
close.onclick = () => call('plugin:window|close', { label: 'main' });
root.append(close);

call('plugin:event|listen', { event: 'import-progress', target: { kind: 'Any' }, handler: ++lastId });
