// velmor's page: modules dropped or chosen play in turn through the emulated card, with the
// terminal player's status line, its channel meters and the terminal player's keys (space,
// arrows, n and p), all from the player's typed progress; a second machine says what each module
// is (velmor --info, as typed fields) and renders the current one to the same WAV bytes as the
// native velmor --wav, or to a FLAC of what the speakers play (16-bit stereo at 48 kHz, as velmor
// --audio=song.flac).
import { loadMachine } from './machine.js';
import { LiveRun } from './live.js';
import { download } from './screen.js';
import { FlacEncoder } from './flac.js';

const $ = (id) => document.getElementById(id);
const URL_OPTIONS = ['card', 'card-port', 'card-irq', 'card-dma', 'memory', 'volume'];
const FLAC_RATE = 48000;  // what --audio-rate defaults to
const state = { player: null, renderer: null, live: null, modules: [], current: -1, paused: false, run: 0 };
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

// In whole tenths, as the player's progress line writes a time.
const secondsText = (s) => state.player.tenthsText(Math.floor(s * 10));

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

// The player's console: whole lines below, its progress (as the player hands it over) above.
let consoleLines = [];
let current = '';
function showConsole(bytes) {
  for (const piece of decoder.decode(bytes).split(/(\r|\n)/)) {
    if (piece === '\n') {
      consoleLines.push(current);
      current = '';
    } else if (piece === '\r') current = '';
    else current += piece;
  }
  consoleLines = consoleLines.slice(-12);
  $('console').textContent = consoleLines.join('\n');
}
// The progress line, and below it what the terminal's status line adds: the volume, the loop and
// the pause, in its words.
let lastProgress = null;
function showStatus() {
  const p = lastProgress;
  $('progress').textContent = p ? p.line : '';
  $('state').textContent = p ? `vol ${p.volume}/${p.mostVolume}  loop ${p.loop ? 'on' : 'off'}` +
    (state.paused ? '  paused' : '') : '';
}

// A channel's level on the terminal meters' scale (MeterEighths): decibels from -40 to full
// scale, a sliver for anything heard.
function meterShare(level) {
  if (!level) return 0;
  const share = (20 * Math.log10(level / 255) + 40) / 40;
  return Math.min(1, Math.max(0.01, share));
}
function showMeters(progress) {
  const meters = $('meters');
  const channels = progress ? progress.channels : 0;
  if (meters.children.length !== channels) {
    meters.replaceChildren(...Array.from({ length: channels }, (_, i) => {
      const meter = document.createElement('div');
      meter.className = 'meter';
      meter.innerHTML = `<span>${i + 1}</span><div class="bar"><div class="fill"></div></div>`;
      return meter;
    }));
  }
  [...meters.children].forEach((meter, i) => {
    meter.querySelector('.fill').style.width = `${(meterShare(progress.levels[i]) * 100).toFixed(1)}%`;
  });
}

function showProgress(progress) {
  if (!progress) return;
  lastProgress = progress;
  showStatus();
  showMeters(progress);
}

// What a module is, as velmor --info says it, from the player's own loader (typed, not its text).
function showInfo(module) {
  const panel = $('info');
  const info = module?.info;
  panel.hidden = !info;
  if (!info) return;
  const format = `${info.signature || 'no signature'} (${info.instruments} sample slots)`;
  const rows = [
    ['Title', info.title.trim() || '(untitled)'], ['Format', format], ['Channels', info.channels],
    ['Positions', `${info.positions} (${info.patterns} pattern${info.patterns === 1 ? '' : 's'})`],
    ['Length', `${state.player.tenthsText(info.lengthTenths)} (${info.rows} rows at ${info.rate} Hz, once through)`],
  ];
  const table = document.createElement('dl');
  for (const [name, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    table.append(dt, dd);
  }
  const samples = document.createElement('ol');
  samples.className = 'samples';
  for (const s of info.samples) {
    if (!s.name.trim() && !s.bytes) continue;
    const li = document.createElement('li');
    li.value = s.number;
    li.textContent = s.name + (s.bytes ? `  ${s.bytes} bytes, vol ${s.volume}` +
      (s.repeatLength > 2 ? `, loop ${s.repeatStart}+${s.repeatLength}` : '') : '');
    samples.append(li);
  }
  panel.replaceChildren(table, samples);
}

// The module's info from the rendering machine, once per module.
function describe(module) {
  if (module.info !== undefined) return Promise.resolve(module.info);
  const job = rendering.then(async () => {
    const r = await renderer(module);
    let info = null;
    await r.run('velmor', commandLine(module, ['--info'], false), { info: (i) => { info = i; } });
    module.info = info;
    return info;
  });
  rendering = job.catch(() => {});
  return job;
}

// Renders a module as fast as the machine computes; resolves with the WAV's bytes (kind 'wav')
// or the FLAC's ('flac'), or null with the module's problem noted.
let rendering = Promise.resolve();
function render(module, kind = 'wav') {
  const job = rendering.then(() => (kind === 'flac' ? renderFlac(module) : renderWav(module)));
  rendering = job.catch(() => {});
  return job;
}

async function renderer(module) {
  if (!state.renderer) state.renderer = loadMachine();
  const r = await state.renderer;
  r.FS.mkdirTree(module.path.slice(0, module.path.lastIndexOf('/')));
  r.FS.writeFile(module.path, module.bytes);
  return r;
}

function noteProblem(module, result, lines) {
  if (result.exitCode === 0) return false;
  module.problem = result.error || lines.join('').trim().split('\n').pop() || `exit code ${result.exitCode}`;
  showList();
  return true;
}

async function renderFlac(module) {
  if (module.flac !== undefined) return module.flac;
  const r = await renderer(module);
  const flac = await FlacEncoder.open(FLAC_RATE);
  const lines = [];
  const text = new TextDecoder();
  const result = await r.run('velmor', commandLine(module, [], false), {
    console: (bytes) => lines.push(text.decode(bytes)),
    pcm: (stereo) => flac.add(stereo),
  }, FLAC_RATE, 2);
  const bytes = flac.finish();
  module.flac = noteProblem(module, result, lines) ? null : bytes;
  return module.flac;
}

async function renderWav(module) {
  if (module.wav !== undefined) return module.wav;
  const r = await renderer(module);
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
  if (noteProblem(module, result, lines)) wav = null;
  if (wav && wav.length > 44) {
    const view = new DataView(wav.buffer, wav.byteOffset);
    module.total = view.getUint32(40, true) / (view.getUint32(28, true) || 1);
  }
  module.wav = wav;
  showList();
  return wav;
}

// One line on the page while the browser's sound is off and the player runs silent.
function soundNotice(reason) {
  $('notice').textContent = reason ? `No sound: ${reason}. The player runs silent, on the wall clock.` : '';
  $('notice').hidden = !reason;
}

async function play(index) {
  if (index < 0 || index >= state.modules.length) return;
  const run = ++state.run;
  state.current = index;
  const module = state.modules[index];
  showList();
  if (!state.live) state.live = await LiveRun.open(soundNotice);
  const live = state.live;
  const player = state.player;
  player.FS.mkdirTree(module.path.slice(0, module.path.lastIndexOf('/')));
  player.FS.writeFile(module.path, module.bytes);
  consoleLines = [];
  current = '';
  lastProgress = null;
  showStatus();
  $('console').textContent = '';
  showMeters(null);
  showInfo(module);
  live.restart(0);
  describe(module).then(() => { if (state.modules[state.current] === module) showInfo(module); });
  render(module).then(showList);
  const result = await player.run('velmor', commandLine(module), {
    wait: (s) => live.wait(s),
    audio: (stereo, end) => live.play(stereo, end),
    console: showConsole,
    progress: showProgress,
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
    const next = player.nextModule(index, 'following', state.modules.length);
    if (run === state.run && next >= 0) play(next);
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

function stop() {
  state.run++;
  state.player?.stop();
}

// A key as velmor's key table reads it (the native terminal's): the player's own keys go into
// the run, the others are the page's to do.
const ACTIONS = {
  pause: togglePause,
  quit: stop,
  nextFile: () => play(state.player.nextModule(state.current, 'following', state.modules.length)),
  previousFile: () => play(state.player.nextModule(state.current, 'previous', state.modules.length)),
  // The player takes its keys only while it runs: paused, one resumes with what it does.
  player: () => {
    if (state.paused) togglePause();
  },
};
function velmorKey(event) {
  if (!state.player) return false;
  const action = ACTIONS[state.player.velmorKeyFor(event)];
  action?.();
  return !!action;
}

function togglePause() {
  if (!state.live) return;
  state.paused = !state.paused;
  state.live.setPaused(state.paused);
  showStatus();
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
$('next').onclick = ACTIONS.nextFile;
$('prev').onclick = ACTIONS.previousFile;
$('back').onclick = () => velmorKey({ code: 'ArrowLeft' });
$('ahead').onclick = () => velmorKey({ code: 'ArrowRight' });
for (const [button, kind, type] of [['render', 'wav', 'audio/wav'], ['render-flac', 'flac', 'audio/flac']])
  $(button).onclick = async () => {
    const module = state.modules[Math.max(0, state.current)];
    if (!module) return;
    const bytes = await render(module, kind);
    if (bytes) download(bytes, `${module.name.replace(/\.[^.]*$/, '')}.${kind}`, type);
  };
window.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.metaKey) return;
  if (velmorKey(e)) e.preventDefault();
});

window.velmorPage = { state, render, addFiles, describe };
loadMachine().then((machine) => {
  state.player = machine;
  document.body.dataset.ready = '1';
}).catch((e) => {
  $('console').textContent = `This browser cannot run the player: ${e.message}`;
});
