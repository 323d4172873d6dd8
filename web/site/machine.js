// The emulated PC as the pages use it: loads the WebAssembly build, runs the intro or velmor
// with a command line as the native programs take it, either as fast as it computes or paced
// by the speakers' audio clock, and hands over frames, sound and console text.
// The run suspends inside its wait so that the page stays live: with JavaScript Promise
// Integration (mirkalon.js) where the browser has it (Chromium; Firefox from 153 on), else with
// Asyncify (mirkalon-asyncify.js, larger and, in Chromium, slower: WebKit, Firefox ESR 140).
// ?engine=jspi or ?engine=asyncify in the address forces one.

const encoder = new TextEncoder();

export function jspiAvailable() {
  return typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';
}

// The engine this page runs: the address's choice, else the faster one the browser can run.
export function chosenEngine() {
  const asked = new URLSearchParams(location.search).get('engine');
  if (asked === 'jspi' || asked === 'asyncify') return asked;
  return jspiAvailable() ? 'jspi' : 'asyncify';
}

// Resolves on the next turn of the event loop, without the clamping of setTimeout.
function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
}

// Each build's script is loaded once per page, on first use.
const scripts = new Map();
function loadScript(src) {
  if (!scripts.has(src)) {
    scripts.set(src, new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src} could not be loaded`));
      document.head.append(script);
    }));
  }
  return scripts.get(src);
}

// The machine in the build chosen, or else the one the browser can run: where the JSPI build does
// not compile (an engine that has JSPI but no longer the exception instructions of the
// emscripten that made it, which Firefox already calls deprecated), the Asyncify build, unless
// the address asked for JSPI.
export async function loadMachine(engine = chosenEngine()) {
  if (engine === 'jspi') {
    try {
      return await loadJspi();
    } catch (e) {
      if (new URLSearchParams(location.search).get('engine') === 'jspi') throw e;
      console.warn(`The JSPI build cannot run here (${e.message}); the page takes the Asyncify build.`);
    }
  }
  return loadAsyncify();
}

function settings() {
  const page = { wait: () => 1e9, frame() {}, audio() {}, pcm() {}, console() {}, progress() {}, info() {} };
  return { page, print: (text) => console.log(text), printErr: (text) => console.warn(text) };
}

async function loadAsyncify() {
  const base = settings();
  await loadScript('mirkalon-asyncify.js');
  const module = await createMirkalonAsyncify(base);
  const run = (...args) => module.ccall('web_run', 'number', ['number', 'number', 'number', 'number'], args, { async: true });
  return new Machine(module, base.page, 'asyncify', run);
}

async function loadJspi() {
  if (!jspiAvailable()) throw new Error('this browser lacks WebAssembly JavaScript Promise Integration (JSPI), which ?engine=jspi asks for');
  // Compiled first, so that a build this engine cannot compile is known before anything waits on it.
  const compiled = await WebAssembly.compileStreaming(fetch('mirkalon.wasm'));
  const base = settings();
  await loadScript('mirkalon.js');
  let failed;
  const failure = new Promise((resolve, reject) => (failed = reject));
  const module = await Promise.race([failure, createMirkalon({
    ...base,
    instantiateWasm(imports, receive) {
      imports.env.web_wait = new WebAssembly.Suspending(imports.env.web_wait);
      WebAssembly.instantiate(compiled, imports).then((instance) => {
        const exports = Object.assign({}, instance.exports);
        exports.web_run = WebAssembly.promising(instance.exports.web_run);
        receive({ exports });
      }, failed);
      return {};
    },
  })]);
  return new Machine(module, base.page, 'jspi', (...args) => module._web_run(...args));
}

let yieldAt = 0;

// Exactly one run at a time per machine.
export class Machine {
  // Without a pacer a run gives the page a turn every 20 ms of wall time.
  static unpacedWait(seconds) {
    if (performance.now() < yieldAt) return seconds + 0.02;
    return nextTurn().then(() => {
      yieldAt = performance.now() + 20;
      return seconds + 0.02;
    });
  }

  // engine: 'jspi' or 'asyncify'; runExport(program, arguments, speakerRate, flags) resolves
  // with web_run's result.
  constructor(module, page, engine, runExport) {
    this.module = module;
    this.page = page;
    this.engine = engine;
    this.runExport = runExport;
    this.running = null;
    module.FS.mkdirTree('/dos');
    module.FS.mkdirTree('/out');
  }

  get FS() {
    return this.module.FS;
  }

  // program: 'mirkalon' or 'velmor'. args: host options and DOS arguments. handlers:
  //   wait(seconds) -> seconds the run may reach before it asks again (or a promise of it)
  //   frame(seconds, rgba, width, height)  a frame scanned out (rgba is only valid during the call)
  //   audio(stereoFloats, endSeconds)  pcm(stereoInt16) (a rendering's)  console(utf8Bytes)
  //   progress({position, positions, pattern, row, speed, tempo, channels, tenths, lengthTenths,
  //   volume, mostVolume, loop, newRow, levels (eight channels' peaks, 0..255), line}, or null:
  //   taken away)
  //   info({title, signature, instruments, channels, positions, patterns, lengthTenths, rows, rate,
  //   samples: [{number, name, bytes, volume, repeatStart, repeatLength}]}) (velmor --info's)
  // speakerRate: the audio rate the speakers' path resamples to; 0 for none. flags: 1 = velmor's
  // progress, to handlers.progress.
  // Resolves with {exitCode, stopped, error}.
  async run(program, args, handlers, speakerRate = 0, flags = 0) {
    if (this.running) await this.stop();
    const m = this.module;
    yieldAt = performance.now() + 20;
    // A waiting run is woken by stop() even when its clock stands still (a paused player).
    const wait = handlers.wait ?? Machine.unpacedWait;
    this.page.wait = (seconds) => {
      const r = wait(seconds);
      if (!(r instanceof Promise)) return r;
      return new Promise((resolve) => {
        this.wake = () => resolve(seconds);
        r.then(resolve);
      });
    };
    this.page.frame = handlers.frame ?? (() => {});
    this.page.audio = handlers.audio ? (stereo) => handlers.audio(stereo, m._web_now()) : () => {};
    this.page.pcm = handlers.pcm ?? (() => {});
    this.page.console = handlers.console ?? (() => {});
    this.page.progress = handlers.progress ?? (() => {});
    this.page.info = handlers.info ?? (() => {});
    const cstring = (text) => {
      const bytes = encoder.encode(text);
      const p = m._malloc(bytes.length + 1);
      m.HEAPU8.set(bytes, p);
      m.HEAPU8[p + bytes.length] = 0;
      return p;
    };
    const programText = cstring(program);
    const argsText = cstring(args.join('\n'));
    const done = (async () => {
      try {
        const code = await this.runExport(programText, argsText, speakerRate, flags);
        const error = code === -2 ? m.UTF8ToString(m._web_error()) : '';
        return { exitCode: code, stopped: code === -1, error };
      } finally {
        m._free(programText);
        m._free(argsText);
        this.running = null;
      }
    })();
    this.running = done;
    return done;
  }

  // A screenshot of `image` (an ImageData the page shows) as the native capture keys write one: the
  // screen's own pixels with their shape in the PNG, or with `large` the 1600x1200 copy at 4:3.
  // Returns the PNG's bytes.
  screenshot(image, large = false) {
    const m = this.module;
    const file = '/screenshots/shot.png';
    m.FS.mkdirTree('/screenshots');
    const rgba = m._malloc(image.data.length);
    const name = m._malloc(file.length + 1);
    try {
      m.HEAPU8.set(image.data, rgba);
      m.stringToUTF8(file, name, file.length + 1);
      if (!m._web_screenshot(rgba, image.width, image.height, large ? 1 : 0, name)) throw new Error(m.UTF8ToString(m._web_error()));
      const png = m.FS.readFile(file);
      m.FS.unlink(file);
      return png;
    } finally {
      m._free(rgba);
      m._free(name);
    }
  }

  // Stops the running program where it is (at its next interrupt point).
  async stop() {
    if (!this.running) return;
    this.module._web_stop();
    this.wake?.();
    await this.running.catch(() => {});
  }

  key(scanCode, ascii) {
    this.module._web_key(scanCode, ascii);
  }

  // The BIOS keystroke {scan, ascii} for a key event, from the window's key table in the
  // WebAssembly, or null for a key the PC has not.
  pcKeyFor(event) {
    const k = this.askKeys('_web_pc_key', event);
    return k < 0 ? null : { scan: k >> 8, ascii: k & 0xff };
  }

  // The window's whole-number steps {x, y} for a screen of sw x sh in w x h device pixels.
  integerSteps(sw, sh, w, h) {
    const k = this.module._web_integer_steps(sw, sh, w, h);
    return { x: k >> 16, y: k & 0xffff };
  }

  // What velmor's keys make of a key event: 'pause', 'quit', 'nextFile', 'previousFile', 'player'
  // (a key of the player's, already pressed into the run) or ''.
  velmorKeyFor(event) {
    return this.module.UTF8ToString(this.askKeys('_web_velmor_key', event));
  }

  askKeys(name, event) {
    const m = this.module;
    const state = (key) => (event.getModifierState ? event.getModifierState(key) : false);
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (state('CapsLock') ? 8 : 0) | (state('NumLock') ? 16 : 0);
    const code = encoder.encode(event.code ?? '');
    const p = m._malloc(code.length + 1);
    m.HEAPU8.set(code, p);
    m.HEAPU8[p + code.length] = 0;
    try {
      return m[name](p, modifiers);
    } finally {
      m._free(p);
    }
  }

  now() {
    return this.module._web_now();
  }

  // The key that a click or tap presses, the one a script presses natively: {scan, ascii}.
  scriptedKey() {
    const k = this.module._web_scripted_key();
    return { scan: k >> 8, ascii: k & 0xff };
  }

  // The index of the module velmor plays after number `current` of `count` ended with `next`
  // ('following', 'previous' or 'stop'), or -1 when the list is over.
  nextModule(current, next, count) {
    return this.module._web_next_module(current, { following: 0, previous: 1, stop: 2 }[next], count);
  }

  // Whole tenths of a second as velmor's progress line writes a time.
  tenthsText(tenths) {
    return this.module.UTF8ToString(this.module._web_tenths_text(tenths));
  }
}
