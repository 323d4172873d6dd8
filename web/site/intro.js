// The intro's page: a start overlay (a browser gives sound only after a gesture, and that
// gesture is never the intro's key), then the show paced by its sound; keys, clicks and taps
// are the intro's key, as in the window; F11, the button and a double-click switch full screen.
import { loadMachine } from './machine.js';
import { LiveRun } from './live.js';
import { Screen, download } from './screen.js';

const $ = (id) => document.getElementById(id);
const overlay = $('overlay');
const status = $('status');
const screen = new Screen($('screen'), new URLSearchParams(location.search).get('scale') === 'integer' ? 'integer' : 'sharp');
const state = { machine: null, live: null, started: false, running: false, music: null, startKey: null, loadedAt: 0, startedAt: 0, firstFrameAt: 0 };

// One line on the page while the browser's sound is off and the show runs silent.
function soundNotice(reason) {
  $('notice').textContent = reason ? `No sound: ${reason}. The show runs silent, on the wall clock.` : '';
  $('notice').hidden = !reason;
}

// The host options the address may set, as the native programs take them.
const URL_OPTIONS = ['card', 'card-port', 'card-irq', 'card-dma', 'memory', 'volume', 'video-bus'];

function commandLine(extra = []) {
  const query = new URLSearchParams(location.search);
  const args = ['--dos-dir=/dos'];
  for (const name of URL_OPTIONS) if (query.has(name)) args.push(`--${name}=${query.get(name)}`);
  if (state.music) args.push(`--music=${state.music}`);
  args.push(...extra);
  const dos = query.get('dos');
  if (dos) args.push('--', ...dos.split(/\s+/).filter(Boolean));
  return args;
}

const consoleText = new TextDecoder();
let consoleLine = '';
// The program's console, mirrored line by line to the browser's.
function mirrorConsole(bytes) {
  const lines = (consoleLine + consoleText.decode(bytes)).split('\n');
  consoleLine = lines.pop();
  for (const line of lines) console.log(line);
}

async function startShow() {
  if (!state.live) state.live = await LiveRun.open(soundNotice);
  const live = state.live;
  screen.clear();
  live.restart(0);
  $('ended').hidden = true;
  state.running = true;
  requestAnimationFrame(frameLoop);
    const result = await state.machine.run('mirkalon', commandLine(), {
    wait: (s) => live.wait(s),
    frame: (t, rgba, w, h) => screen.push(t, rgba, w, h),
    audio: (stereo, end) => live.play(stereo, end),
    console: mirrorConsole,
  }, live.rate);
  if (result.stopped) return;
  state.running = false;
  // The program's last screen stays; what is still queued shows when its time is heard.
  if (result.error) {
    status.textContent = result.error;
    overlay.hidden = false;
  }
  setTimeout(() => {
    screen.showUpTo(Infinity);
    $('ended').hidden = false;
  }, Math.max(0, (state.machine.now() - live.heard()) * 1000));
}

function begin(event) {
  if (state.started || !state.machine) return;
  event.preventDefault();
  // In another page's iframe the prevented pointerdown would leave the keyboard with that page:
  // the gesture hands it to the show.
  window.focus();
  state.started = true;
  state.startedAt = performance.now();
  if (event.type === 'keydown') state.startKey = event.code;
  overlay.hidden = true;
  startShow();
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen?.().catch(() => {});
}

function pressKey(key) {
  if (state.running) state.machine.key(key.scan, key.ascii);
}

window.addEventListener('keydown', (event) => {
  if (event.code === 'F11') {
    event.preventDefault();
    if (!event.repeat) toggleFullscreen();
    return;
  }
  if (!state.started) return begin(event);
  // The start's key held down repeats; its repeats are the start's too.
  if (event.repeat && event.code === state.startKey) return;
  state.startKey = null;
  const key = state.machine.pcKeyFor(event);
  if (!key) return;
  if (!event.ctrlKey && !event.metaKey && !event.altKey) event.preventDefault();
  pressKey(key);
});

overlay.addEventListener('pointerdown', begin);

// A click is the intro's key once it is plainly no double-click; a tap is one at once.
let clickTimer = null;
document.addEventListener('pointerdown', (event) => {
  if (event.target.closest('#tools, #overlay, #ended')) return;
  if (!state.started) return begin(event);
  if (event.pointerType !== 'mouse') return pressKey(state.machine.scriptedKey());
  if (clickTimer) {
    clearTimeout(clickTimer);
    clickTimer = null;
    toggleFullscreen();
    return;
  }
  clickTimer = setTimeout(() => {
    clickTimer = null;
    pressKey(state.machine.scriptedKey());
  }, 300);
});

$('full').addEventListener('click', toggleFullscreen);
const stamp = () => (state.machine ? state.machine.now().toFixed(1).replace('.', '_') : '0');
// The screenshots of the picture on the display, as the window's Ctrl+F5 and Alt+F5 make them.
for (const [button, large, suffix] of [['shot', false, ''], ['shot-large', true, '_1600x1200']])
  $(button).addEventListener('click', () => {
    if (!state.machine || !screen.shown) return;
    download(state.machine.screenshot(screen.shown, large), `mirkalon_${stamp()}s${suffix}.png`, 'image/png');
  });
$('again').addEventListener('click', () => startShow());

// A dropped module becomes the show's song (as --music), from its start.
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', async (event) => {
  event.preventDefault();
  const file = event.dataTransfer?.files?.[0];
  if (!file || !state.machine) return;
  state.machine.FS.writeFile('/dos/dropped.mod', new Uint8Array(await file.arrayBuffer()));
  state.music = '/dos/dropped.mod';
  status.textContent = `Song: ${file.name}`;
  if (state.started) startShow();
});

// Frames are shown on the display's refresh while a show runs, and until its queue is empty.
function frameLoop() {
  if (!state.live) return;
  screen.showUpTo(state.live.heard());
  if (!state.firstFrameAt && screen.shown) state.firstFrameAt = performance.now();
  if (state.running || screen.queue.length) requestAnimationFrame(frameLoop);
}

// For tests and measurements: runs the intro as fast as it computes, with a native command
// line; returns the files in /out (base64: its --wav, --screenshot and the like) and the
// console's text.
async function headless(args) {
  let text = '';
  const result = await state.machine.run('mirkalon', commandLine(args), {
    console: (bytes) => (text += consoleText.decode(bytes)),
  });
  const files = {};
  for (const name of state.machine.FS.readdir('/out')) {
    if (name === '.' || name === '..') continue;
    files[name] = toBase64(state.machine.FS.readFile(`/out/${name}`));
    state.machine.FS.unlink(`/out/${name}`);
  }
  return { result, files, console: text };
}

export function toBase64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

window.mirkalonPage = { state, screen, headless };

loadMachine().then((machine) => {
  state.machine = machine;
  screen.useSteps((sw, sh, w, h) => machine.integerSteps(sw, sh, w, h));
  state.loadedAt = performance.now();
  machine.FS.writeFile('/dos/mirkalon.dat', new Uint8Array(0));
  return fetch('mirkalon.dat').then((r) => r.arrayBuffer()).then((song) => {
    machine.FS.writeFile('/dos/mirkalon.dat', new Uint8Array(song));
    status.textContent = state.music ? status.textContent : '';
    document.body.dataset.ready = '1';
  });
}).catch((e) => {
  status.textContent = `This browser cannot run the intro: ${e.message}`;
});
