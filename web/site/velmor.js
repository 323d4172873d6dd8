// velmor's page: modules dropped or chosen play in turn through the emulated card, with the
// player's progress line and the terminal player's keys (space, arrows, n and p); a second
// machine renders the current module to the same WAV bytes as the native velmor --wav.
import { loadMachine } from './machine.js';
import { LiveRun } from './live.js';
import { download } from './screen.js';

const $ = (id) => document.getElementById(id);
const URL_OPTIONS = ['card', 'card-port', 'card-irq', 'card-dma', 'memory', 'volume'];
const state = { player: null, renderer: null, live: null, modules: [], current: -1, skipTo: 0, paused: false, run: 0 };
const decoder = new TextDecoder();

function commandLine(module, extra = [], live = true) {
  const query = new URLSearchParams(location.search);
  const args = [];
  for (const name of URL_OPTIONS) if (query.has(name)) args.push(`--${name}=${query.get(name)}`);
  // A rendering is the song once, as velmor --wav plays it.
  if (live && query.get('loop') === '1') args.push('--loop');
  args.push(...extra, '--', module.path);
  const dos = query.get('dos');
  if (dos) args.push(...dos.split(/\s+/).filter(Boolean));
  return args;
}

function secondsText(s) {
  const m = Math.floor(s / 60);
  return `${m}:${(s - m * 60).toFixed(1).padStart(4, '0')}`;
}

function showList() {
  const list = $('playlist');
  list.replaceChildren(...state.modules.map((m, i) => {
    const li = document.createElement('li');
    li.textContent = m.problem ?? m.name + (m.total ? `  (${secondsText(m.total)})` : '');
    li.className = (i === state.current ? 'current ' : '') + (m.problem ? 'bad' : '');
    li.onclick = () => play(i);
    return li;
  }));
}

// The player's console: whole lines below, the progress line (rewritten after a carriage
// return) above them.
let consoleLines = [];
let current = '';
function showConsole(bytes) {
  for (const piece of decoder.decode(bytes).split(/(\r|\n)/)) {
    if (piece === '\n') {
      if (!current.startsWith('position')) consoleLines.push(current);
      current = '';
    } else if (piece === '\r') current = '';
    else current += piece;
  }
  consoleLines = consoleLines.slice(-12);
  $('console').textContent = consoleLines.join('\n');
  if (current.startsWith('position')) $('progress').textContent = current;
}

// Renders a module as fast as the machine computes; resolves with the WAV's bytes, or null
// with the module's problem noted.
let rendering = Promise.resolve();
function render(module) {
  const job = rendering.then(() => renderNow(module));
  rendering = job.catch(() => {});
  return job;
}

async function renderNow(module) {
  if (module.wav !== undefined) return module.wav;
  if (!state.renderer) state.renderer = loadMachine();
  const r = await state.renderer;
  r.FS.mkdirTree(module.path.slice(0, module.path.lastIndexOf('/')));
  r.FS.writeFile(module.path, module.bytes);
  const lines = [];
  const text = new TextDecoder();
  const result = await r.run('velmor', commandLine(module, ['--wav=/out/render.wav'], false), {
    console: (bytes) => lines.push(text.decode(bytes)),
  });
  let wav = null;
  try {
    wav = r.FS.readFile('/out/render.wav');
    r.FS.unlink('/out/render.wav');
  } catch {}
  if (result.exitCode !== 0) {
    module.problem = result.error || lines.join('').trim().split('\n').pop() || `exit code ${result.exitCode}`;
    wav = null;
  }
  if (wav && wav.length > 44) {
    const view = new DataView(wav.buffer, wav.byteOffset);
    module.total = view.getUint32(40, true) / (view.getUint32(28, true) || 1);
  }
  module.wav = wav;
  showList();
  return wav;
}

async function play(index) {
  if (index < 0 || index >= state.modules.length) return;
  const run = ++state.run;
  state.current = index;
  const module = state.modules[index];
  showList();
  if (!state.live) state.live = await LiveRun.open();
  const live = state.live;
  const player = state.player;
  player.FS.mkdirTree(module.path.slice(0, module.path.lastIndexOf('/')));
  player.FS.writeFile(module.path, module.bytes);
  consoleLines = [];
  current = '';
  $('progress').textContent = '';
  $('console').textContent = '';
  const skipFrom = state.skipTo;
  live.restart(skipFrom);
  render(module).then(showList);
  const result = await player.run('velmor', commandLine(module), {
    wait: (s) => {
      if (s < state.skipTo) return player.constructor.unpacedWait(s);
      if (state.skipTo > 0) {
        live.restart(state.skipTo);
        state.skipTo = 0;
      }
      return live.wait(s);
    },
    audio: (stereo, end) => {
      if (!state.skipTo) live.play(stereo, end);
    },
    console: showConsole,
  }, live.rate, 1);
  if (run !== state.run || result.stopped) return;
  if (result.exitCode !== 0) {
    module.problem = result.error || consoleLines[consoleLines.length - 1] || `exit code ${result.exitCode}`;
    if (result.error) $('console').textContent = `velmor: ${result.error}`;
    showList();
  }
  // When the last of it has been heard, the next module follows.
  const rest = Math.max(0, (player.now() - live.heard()) * 1000);
  setTimeout(() => {
    if (run === state.run && index + 1 < state.modules.length) play(index + 1);
  }, rest);
}

async function addFiles(files) {
  const first = state.modules.length;
  for (const file of files) {
    const n = state.modules.length;
    state.modules.push({ name: file.name, path: `/modules/${n}/${file.name.replace(/\//g, '_')}`, bytes: new Uint8Array(await file.arrayBuffer()) });
  }
  showList();
  if (state.current < 0 || !state.player.running) play(first);
}

function seek(by) {
  if (state.current < 0) return;
  const now = state.player.now();
  if (by > 0) {
    state.skipTo = now + by;
  } else {
    state.skipTo = Math.max(0, now + by);
    play(state.current);
  }
}

function togglePause() {
  if (!state.live) return;
  state.paused = !state.paused;
  state.live.setPaused(state.paused);
}

$('files').addEventListener('change', (e) => addFiles([...e.target.files]));
const drop = $('drop');
window.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
window.addEventListener('dragleave', () => drop.classList.remove('over'));
window.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  addFiles([...(e.dataTransfer?.files ?? [])]);
});
$('play').onclick = () => play(Math.max(0, state.current));
$('pause').onclick = togglePause;
$('next').onclick = () => play(state.current + 1);
$('prev').onclick = () => play(Math.max(0, state.current - 1));
$('back').onclick = () => seek(-10);
$('ahead').onclick = () => seek(10);
$('render').onclick = async () => {
  const module = state.modules[Math.max(0, state.current)];
  if (!module) return;
  const wav = await render(module);
  if (wav) download(wav, module.name.replace(/\.[^.]*$/, '') + '.wav', 'audio/wav');
};
window.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement) return;
  const actions = { Space: togglePause, KeyN: () => play(state.current + 1), KeyP: () => play(Math.max(0, state.current - 1)),
    ArrowLeft: () => seek(-10), ArrowRight: () => seek(10) };
  const action = actions[e.code];
  if (!action) return;
  e.preventDefault();
  action();
});

window.velmorPage = { state, render, addFiles };
loadMachine().then((machine) => {
  state.player = machine;
  document.body.dataset.ready = '1';
}).catch((e) => {
  $('console').textContent = `This browser cannot run the player: ${e.message}`;
});
