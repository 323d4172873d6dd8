// The emulated PC as the pages use it: loads the WebAssembly build, runs the intro or velmor
// with a command line as the native programs take it, either as fast as it computes or paced
// by the speakers' audio clock, and hands over frames, sound and console text.
// The run suspends inside its wait so that the page stays live: with JavaScript Promise
// Integration (mirkalon.js) where the browser has it, else with Asyncify (mirkalon-asyncify.js,
// larger and slower). ?engine=jspi or ?engine=asyncify in the address forces one.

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

export async function loadMachine(engine = chosenEngine()) {
  const page = { wait: () => 1e9, frame() {}, audio() {}, console() {} };
  const settings = { page, print: (text) => console.log(text), printErr: (text) => console.warn(text) };
  if (engine === 'asyncify') {
    await loadScript('mirkalon-asyncify.js');
    const module = await createMirkalonAsyncify(settings);
    const run = (...args) => module.ccall('web_run', 'number', ['number', 'number', 'number', 'number'], args, { async: true });
    return new Machine(module, page, engine, run);
  }
  if (!jspiAvailable()) throw new Error('this browser lacks WebAssembly JavaScript Promise Integration (JSPI), which ?engine=jspi asks for');
  await loadScript('mirkalon.js');
  const module = await createMirkalon({
    ...settings,
    instantiateWasm(imports, receive) {
      imports.env.web_wait = new WebAssembly.Suspending(imports.env.web_wait);
      WebAssembly.instantiateStreaming(fetch('mirkalon.wasm'), imports).then(({ instance }) => {
        const exports = Object.assign({}, instance.exports);
        exports.web_run = WebAssembly.promising(instance.exports.web_run);
        receive({ exports });
      });
      return {};
    },
  });
  return new Machine(module, page, engine, (...args) => module._web_run(...args));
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
  //   frame(kind, seconds, index, rgba, width, height)  (rgba is only valid during the call)
  //   audio(stereoFloats, endSeconds)  console(utf8Bytes)
  // speakerRate: the audio rate the speakers' path resamples to; 0 for none. flags: 1 = velmor's
  // progress line.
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
    this.page.console = handlers.console ?? (() => {});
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

  now() {
    return this.module._web_now();
  }
}

// The keys of a PC keyboard by KeyboardEvent.code: BIOS scan code and the character without
// and with Shift (0 for none), as the window's table has them.
const KEYS = {
  Escape: [0x01, 27, 27], Digit1: [0x02, '1', '!'], Digit2: [0x03, '2', '@'], Digit3: [0x04, '3', '#'],
  Digit4: [0x05, '4', '$'], Digit5: [0x06, '5', '%'], Digit6: [0x07, '6', '^'], Digit7: [0x08, '7', '&'],
  Digit8: [0x09, '8', '*'], Digit9: [0x0a, '9', '('], Digit0: [0x0b, '0', ')'], Minus: [0x0c, '-', '_'],
  Equal: [0x0d, '=', '+'], Backspace: [0x0e, 8, 8], Tab: [0x0f, 9, 0], KeyQ: [0x10, 'q', 'Q'],
  KeyW: [0x11, 'w', 'W'], KeyE: [0x12, 'e', 'E'], KeyR: [0x13, 'r', 'R'], KeyT: [0x14, 't', 'T'],
  KeyY: [0x15, 'y', 'Y'], KeyU: [0x16, 'u', 'U'], KeyI: [0x17, 'i', 'I'], KeyO: [0x18, 'o', 'O'],
  KeyP: [0x19, 'p', 'P'], BracketLeft: [0x1a, '[', '{'], BracketRight: [0x1b, ']', '}'], Enter: [0x1c, 13, 13],
  KeyA: [0x1e, 'a', 'A'], KeyS: [0x1f, 's', 'S'], KeyD: [0x20, 'd', 'D'], KeyF: [0x21, 'f', 'F'],
  KeyG: [0x22, 'g', 'G'], KeyH: [0x23, 'h', 'H'], KeyJ: [0x24, 'j', 'J'], KeyK: [0x25, 'k', 'K'],
  KeyL: [0x26, 'l', 'L'], Semicolon: [0x27, ';', ':'], Quote: [0x28, "'", '"'], Backquote: [0x29, '`', '~'],
  Backslash: [0x2b, '\\', '|'], KeyZ: [0x2c, 'z', 'Z'], KeyX: [0x2d, 'x', 'X'], KeyC: [0x2e, 'c', 'C'],
  KeyV: [0x2f, 'v', 'V'], KeyB: [0x30, 'b', 'B'], KeyN: [0x31, 'n', 'N'], KeyM: [0x32, 'm', 'M'],
  Comma: [0x33, ',', '<'], Period: [0x34, '.', '>'], Slash: [0x35, '/', '?'], NumpadMultiply: [0x37, '*', '*'],
  Space: [0x39, ' ', ' '], F1: [0x3b, 0, 0], F2: [0x3c, 0, 0], F3: [0x3d, 0, 0], F4: [0x3e, 0, 0],
  F5: [0x3f, 0, 0], F6: [0x40, 0, 0], F7: [0x41, 0, 0], F8: [0x42, 0, 0], F9: [0x43, 0, 0], F10: [0x44, 0, 0],
  Home: [0x47, 0, 0], ArrowUp: [0x48, 0, 0], PageUp: [0x49, 0, 0], NumpadSubtract: [0x4a, '-', '-'],
  ArrowLeft: [0x4b, 0, 0], ArrowRight: [0x4d, 0, 0], NumpadAdd: [0x4e, '+', '+'], End: [0x4f, 0, 0],
  ArrowDown: [0x50, 0, 0], PageDown: [0x51, 0, 0], Insert: [0x52, 0, 0], Delete: [0x53, 0, 0],
  F12: [0x58, 0, 0], NumpadEnter: [0x1c, 13, 13], NumpadDivide: [0x35, '/', '/'],
  Numpad7: [0x47, '7'], Numpad8: [0x48, '8'], Numpad9: [0x49, '9'], Numpad4: [0x4b, '4'], Numpad5: [0x4c, '5'],
  Numpad6: [0x4d, '6'], Numpad1: [0x4f, '1'], Numpad2: [0x50, '2'], Numpad3: [0x51, '3'], Numpad0: [0x52, '0'],
  NumpadDecimal: [0x53, '.'],
};

const code = (c) => (typeof c === 'string' ? c.charCodeAt(0) : c ?? 0);

// The BIOS keystroke for a key event, or null for a key the PC has not.
export function pcKeyFor(event) {
  const k = KEYS[event.code];
  if (!k) return null;
  const [scan, plain, shifted] = k;
  if (event.code.startsWith('Numpad') && k.length === 2) {
    const numLock = event.getModifierState && event.getModifierState('NumLock');
    return { scan, ascii: numLock ? code(plain) : 0 };
  }
  let ascii = code(event.shiftKey ? shifted : plain);
  if (event.ctrlKey && ascii >= 0x40 && ascii < 0x80) ascii &= 0x1f;
  const caps = event.getModifierState && event.getModifierState('CapsLock');
  if (caps && /^Key/.test(event.code)) ascii = code(event.shiftKey ? plain : shifted);
  return { scan, ascii };
}

// The key that a click or tap presses, and that a script presses natively.
export const CLICK_KEY = { scan: 0x39, ascii: 0x20 };
