// The browser pages against the native programs, in each of Debian's three browser engines
// (Chromium, Firefox ESR and WebKitGTK, see browser.mjs), the site served on 127.0.0.1 by the
// test: the same screenshot files (both sizes) and card bytes as the native --screenshot,
// --screenshot-4x3 and --wav, the page's screenshot buttons' files, the intro's key and
// the start overlay's gesture, velmor's rendering, and a live run that keeps pace with its
// sound. Every engine runs the cases that tell whether the pages work in it; Chromium runs all.
// A browser whose sound cannot start (Firefox with no sound server, a resume() that never
// settles or is refused) still runs the show, silent, and says so.
// Environment: MIRKALON_SITE (the built site), MIRKALON_NATIVE (folder of native mirkalon,
// velmor), MIRKALON_BROWSERS (the engines, default chromium,firefox,webkit; WebKitGTK needs an
// X display).
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrowser, chosenEngines, ENGINES, root, native } from './browser.mjs';
import { startNullSink, noSoundServer } from './null-sink.mjs';
import { decodePng } from './png.mjs';

const assets = path.join(root, 'assets');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'mirkalon-web-'));
const engines = chosenEngines();
let browser;  // the engine whose cases run now

function mirkalon(...args) {
  return execFileSync(path.join(native, 'mirkalon'), ['--headless', `--dos-dir=${assets}`, ...args], { stdio: 'pipe' });
}

// Native results made once and shared by the engines' cases.
const made = new Map();
function once(key, make) {
  if (!made.has(key)) made.set(key, make());
  return made.get(key);
}

after(() => fs.rmSync(work, { recursive: true, force: true }));

async function openPage(file = '', ready = true) {
  const page = await browser.newPage({ width: 800, height: 600 });
  await page.goto(file, ready);
  return page;
}

const headless = (page, args) => page.evaluate((a) => window.mirkalonPage.headless(a), args);

function samePicture(actualPng, expectedFile, what) {
  const a = decodePng(actualPng), e = decodePng(fs.readFileSync(expectedFile));
  assert.deepEqual([a.width, a.height], [e.width, e.height], `${what}: size`);
  assert.deepEqual(a.phys, e.phys, `${what}: pixel shape`);
  let differ = 0;
  for (let i = 0; i < a.rgb.length; i += 3) if (a.rgb[i] !== e.rgb[i] || a.rgb[i + 1] !== e.rgb[i + 1] || a.rgb[i + 2] !== e.rgb[i + 2]) differ++;
  assert.equal(differ, 0, `${what}: ${differ} pixels differ from the native screenshot`);
}

// A PNG of the page's against the native program's file: the same pixels (told pixel by pixel
// where not), and then the same bytes, as both come from one encoder.
function sameFile(actualPng, expectedFile, what) {
  samePicture(actualPng, expectedFile, what);
  assert.ok(Buffer.from(actualPng).equals(fs.readFileSync(expectedFile)), `${what}: the native pixels, in other bytes than the native file's`);
}

// The screenshots at each of `times` at both sizes, as one run's options: --screenshot and
// --screenshot-4x3 into `folder`.
const SIZES = [['screenshot', ''], ['screenshot-4x3', '-4x3']];
const shotOptions = (times, folder) =>
  times.flatMap((t) => SIZES.map(([option, suffix]) => `--${option}=${t}:${folder}/shot-${t}${suffix}.png`));
const shotNames = (times) => times.flatMap((t) => SIZES.map(([, suffix]) => `shot-${t}${suffix}.png`));

// The native screenshots at `times` (both sizes), made in one run; their folder.
function nativeFrames(times) {
  return once(`frames ${times}`, () => {
    const dir = path.join(work, `native-${times.join('-')}`);
    fs.mkdirSync(dir);
    mirkalon(`--until=${Math.max(...times) + 1}`, ...shotOptions(times, dir));
    return dir;
  });
}

async function framesAreNative(times) {
  const expected = nativeFrames(times);
  const page = await openPage();
  const run = await headless(page, [`--until=${Math.max(...times) + 1}`, ...shotOptions(times, '/out')]);
  assert.equal(run.result.stopped, true);
  assert.deepEqual(Object.keys(run.files).sort(), shotNames(times).sort());
  for (const name of shotNames(times)) sameFile(Buffer.from(run.files[name], 'base64'), path.join(expected, name), name);
  assert.deepEqual(await page.errors(), []);
  await page.close();
}

// The native run ends at this time after a key at `keyAt`; its last screen is the credits.
function nativeEnd(keyAt) {
  return once(`end ${keyAt}`, () => {
    const shot = `${work}/credits-${keyAt}.png`, large = `${work}/credits-${keyAt}-4x3.png`;
    const out = mirkalon(`--key-at=${keyAt}`, `--screenshot=600:${shot}`, `--screenshot-4x3=600:${large}`, '--stats').toString();
    const end = Number(/in ([\d.]+) s of emulated time/.exec(out + '')?.[1]);
    return { shot, large, end };
  });
}

async function live(page) {
  return page.evaluate(() => {
    const s = window.mirkalonPage.state;
    return { running: s.running, now: s.machine.now(), heard: s.live ? s.live.heard() : 0, late: s.live ? s.live.late : 0,
      context: s.live?.context?.state ?? 'none', silent: s.live ? s.live.silentReason : '', silentAt: s.live ? s.live.silentAt : 0,
      startedAt: s.startedAt, shown: !!window.mirkalonPage.screen.shown, notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent,
      wall: performance.now() / 1000, ended: !document.getElementById('ended').hidden };
  });
}

const nowPast = (page, t, timeout = 30000) => page.waitFor((x) => window.mirkalonPage.state.machine.now() > x, t, timeout);

// Each start of the show; `every` ones run in every engine, the others in Chromium.
const STARTS = [
  { name: 'started by a click', every: true, start: (p) => p.click(400, 300) },
  { name: 'started by a key', start: (p) => p.press('Enter') },
  {
    name: 'a double-click and F11 after the start',
    start: async (p) => {
      await p.click(400, 300);
      await nowPast(p, 0.5);
      await p.dblclick(400, 300);
      await p.press('F11');
    },
  },
];

async function gestureIsNoKey(all) {
  // A key early on ends the native show within a few seconds.
  const { end } = nativeEnd(0.1);
  assert.ok(end > 0 && end < 10, `the native show ends at ${end} s after an early key`);
  for (const c of STARTS.filter((s) => all || s.every)) {
    const page = await openPage();
    await c.start(page);
    await nowPast(page, end + 1.5);
    const s = await live(page);
    assert.equal(s.running, true, `${c.name}: the show is still on at ${s.now.toFixed(1)} s`);
    assert.ok(s.shown, `${c.name}: the page shows the show`);
    await page.close();
  }
}

async function keyEndsWithCredits(queries) {
  const { shot, large } = nativeEnd(2);
  for (const query of queries) {
    const page = await openPage(query);
    await page.click(400, 300);
    await nowPast(page, 1, 20000);
    await page.press('x');
    await page.waitFor(() => !document.getElementById('ended').hidden, null, 30000);
    // The screenshot buttons' files of the picture on the display.
    const { png, largePng, canvas } = await page.evaluate(async () => {
      const { screen, state } = window.mirkalonPage;
      const c = document.querySelector('canvas');
      const box = c.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      return {
        png: Array.from(state.machine.screenshot(screen.shown)),
        largePng: Array.from(state.machine.screenshot(screen.shown, true)),
        canvas: { w: c.width, h: c.height, sw: screen.source.width, sh: screen.source.height,
          boxW: box.width * ratio, boxH: box.height * ratio },
      };
    });
    sameFile(Buffer.from(png), shot, `the credits${query}`);
    sameFile(Buffer.from(largePng), large, `the credits${query} at 1600x1200`);
    // Sharp: a whole-number enlargement the compositor stretches to 4:3. Integer: the screen's
    // own pixels, which the compositor enlarges by whole steps.
    const whole = (x) => Math.abs(x - Math.round(x)) < 1e-6 && Math.round(x) >= 1;
    if (query) {
      assert.deepEqual([canvas.w, canvas.h], [canvas.sw, canvas.sh], 'the canvas holds the screen itself');
      assert.ok(whole(canvas.boxW / canvas.w) && whole(canvas.boxH / canvas.h), `a box of ${canvas.boxW}x${canvas.boxH}`);
    } else {
      assert.ok(whole(canvas.w / canvas.sw) && whole(canvas.h / canvas.sh), `a canvas of ${canvas.w}x${canvas.h}`);
      assert.ok(Math.abs(canvas.boxW / canvas.boxH - 4 / 3) < 0.01, `a box of ${canvas.boxW}x${canvas.boxH}`);
    }
    assert.deepEqual(await page.errors(), []);
    await page.close();
  }
}

async function keepsPaceWithSound() {
  const page = await openPage();
  await page.click(400, 300);
  await nowPast(page, 1, 20000);
  const a = await live(page);
  await page.sleep(6000);
  const b = await live(page);
  assert.equal(b.context, 'running', 'the audio context runs');
  assert.equal(b.silent, '', 'the page plays its sound');
  const pace = (b.now - a.now) / (b.wall - a.wall);
  // Wide enough for a loaded 2-core machine, narrow enough to catch a run that races or stalls.
  assert.ok(pace > 0.75 && pace < 1.1, `emulated seconds per wall second: ${pace.toFixed(3)}`);
  assert.ok(b.now - b.heard >= 0 && b.now - b.heard < 0.5, `the run is ${(b.now - b.heard).toFixed(3)} s ahead of the sound`);
  assert.equal(b.running, true);

  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.sleep(500);
  const c = await live(page);
  await page.sleep(2000);
  const d = await live(page);
  assert.ok(d.now - c.now < 0.05, `hidden, the show went on by ${(d.now - c.now).toFixed(3)} s`);
  await setHidden(false);
  await page.sleep(2000);
  const e = await live(page);
  assert.ok(e.now - d.now > 1, `shown again, the show went on by only ${(e.now - d.now).toFixed(3)} s`);
  assert.ok(e.now - e.heard >= 0 && e.now - e.heard < 0.5, `after the pause the run is ${(e.now - e.heard).toFixed(3)} s ahead of the sound`);
  assert.equal(e.silent, '', 'the sound is back');
  await page.close();
}

async function velmorRendersNativeWav() {
  const dir = path.join(work, `velmor-${browser.engine}`);
  fs.mkdirSync(dir);
  const song = path.join(dir, 'song.mod');
  fs.copyFileSync(path.join(assets, 'mirkalon.dat'), song);
  const notMod = path.join(dir, 'notes.mod');
  fs.writeFileSync(notMod, 'these are notes, not a module\n'.repeat(80));
  execFileSync(path.join(native, 'velmor'), [song, `--wav=${dir}/native.wav`], { stdio: 'pipe' });
  const bad = spawnSync(path.join(native, 'velmor'), [notMod, `--wav=${dir}/bad.wav`], { encoding: 'utf8' });
  assert.equal(bad.status, 1);
  const nativeLine = (bad.stdout + bad.stderr).trim().split('\n').pop();

  const page = await openPage('velmor.html');
  await page.chooseFiles('#files', [song, notMod]);
  await page.waitFor(() => window.velmorPage.state.modules.length === 2);
  const rendered = await page.evaluate(async () => {
    const { state, render } = window.velmorPage;
    const out = [];
    for (const m of state.modules) {
      const wav = await render(m);
      let text = null;
      if (wav) {
        text = '';
        for (let i = 0; i < wav.length; i += 0x8000) text += String.fromCharCode(...wav.subarray(i, i + 0x8000));
        text = btoa(text);
      }
      out.push({ wav: text, problem: m.problem ?? null });
    }
    return out;
  });
  assert.ok(Buffer.from(rendered[0].wav ?? '', 'base64').equals(fs.readFileSync(`${dir}/native.wav`)), 'the WAV differs from velmor --wav');
  assert.equal(rendered[1].wav, null);
  const why = (rendered[1].problem ?? '').replace(/^notes\.mod: /, '');
  assert.ok(why && nativeLine.endsWith(`notes.mod: ${why}`),
    `the page says "${rendered[1].problem}", the native velmor "${nativeLine}"`);
  assert.deepEqual(await page.errors(), []);
  await page.close();
}

// What the native intro says after its own lines of a card set wrong or a song it cannot load,
// the page's console says too, with the same end: each case is the page's address, what the
// page is given to play (a dropped file's bytes, or none) and the native command line it stands
// for.
const MUSIC_WATCH = [
  { name: 'the wrong interrupt line (?dos=-I7)', query: '?dos=-I7', page: ['--until=5'], native: () => ['--until=5', '--', '-I7'] },
  { name: 'the card on the second controller (?card-irq=10)', query: '?card-irq=10', page: ['--until=5'],
    native: () => ['--card-irq=10', '--until=5'] },
  { name: 'a dropped file shorter than a module\'s header', query: '', page: [], dropped: new Uint8Array(100).fill(1),
    native: (dropped) => [`--music=${dropped}`] },
];

async function musicWatch() {
  const dir = path.join(work, `music-${browser.engine}`);
  fs.mkdirSync(dir);
  for (const c of MUSIC_WATCH) {
    let dropped = '';
    if (c.dropped) {
      dropped = path.join(dir, 'dropped.mod');
      fs.writeFileSync(dropped, c.dropped);
    }
    const args = c.native(dropped);
    const ran = spawnSync(path.join(native, 'mirkalon'), ['--headless', `--dos-dir=${assets}`, ...args], { encoding: 'utf8' });
    const said = ran.stderr.trim().split('\n').pop();
    assert.match(said, /^mirkalon: .*(\(see -I, -D and -A\)|Runtime error 100)$/, `${c.name}: the native intro says "${said}"`);
    const page = await openPage(c.query);
    if (c.dropped) {
      // As the page's drop does it.
      await page.evaluate((bytes) => {
        const { state } = window.mirkalonPage;
        state.machine.FS.writeFile('/dos/dropped.mod', new Uint8Array(bytes));
        state.music = '/dos/dropped.mod';
      }, Array.from(c.dropped));
    }
    const run = await headless(page, c.page);
    const output = ran.stdout + ran.stderr;
    assert.equal(run.console, dropped ? output.replaceAll(dropped, '/dos/dropped.mod') : output,
      `${c.name}: the page's console and the native program's output`);
    // A run that --until stops ends natively with 0, on the page as stopped.
    const stopped = args.some((a) => a.startsWith('--until='));
    assert.deepEqual({ stopped: run.result.stopped, code: stopped ? 0 : run.result.exitCode }, { stopped, code: ran.status },
      `${c.name}: the page's end and the native exit code`);
    assert.deepEqual(await page.errors(), []);
    await page.close();
  }
}

// The build each engine takes by default: JSPI where the engine has it.
// The intro's page in another page's iframe, as a demo archive embeds it (velmor's page is the
// other page here): the click inside the frame starts the show with its sound and hands the frame
// the keyboard, so that the key typed next is the intro's and ends the show.
async function insideAnIframe() {
  const host = await openPage('velmor.html');
  await host.evaluate(() => {
    const frame = document.createElement('iframe');
    frame.src = 'index.html';
    frame.allow = 'autoplay; fullscreen';
    frame.style.cssText = 'position: fixed; left: 0; top: 0; width: 640px; height: 480px; border: 0; z-index: 2147483647';
    document.body.append(frame);
  });
  await host.waitFor(() => document.querySelector('iframe').contentDocument?.body?.dataset.ready === '1', null, 30000);
  await host.click(320, 240);
  await host.waitFor(() => {
    const s = document.querySelector('iframe').contentWindow.mirkalonPage.state;
    return s.running && s.machine.now() > 1;
  }, null, 20000);
  // The audio context's resume is asynchronous and a loaded machine's sound server may take a
  // moment: give it one, then say what it is.
  await host.waitFor(() => document.querySelector('iframe').contentWindow.mirkalonPage.state.live?.context?.state === 'running',
    null, 10000).catch(() => {});
  const started = await host.evaluate(() => {
    const inside = document.querySelector('iframe').contentWindow;
    return { keyboard: inside.document.hasFocus(), sound: inside.mirkalonPage.state.live?.context?.state ?? 'none' };
  });
  assert.deepEqual(started, { keyboard: true, sound: 'running' }, 'after the click inside the frame');
  await host.press('x');
  await host.waitFor(() => !document.querySelector('iframe').contentDocument.getElementById('ended').hidden, null, 30000);
  assert.deepEqual(await host.errors(), []);
  await host.close();
}

// The build each engine takes by default: JSPI where the engine has it (Chromium; Firefox from
// ESR 153 on, while ESR 140 has it not), else Asyncify (WebKit).
const DEFAULT_BUILD = { chromium: () => 'jspi', firefox: (jspi) => (jspi ? 'jspi' : 'asyncify'), webkit: () => 'asyncify' };

// The cases every engine runs, then Chromium's alone.
const EVERY = [
  ['the page takes its build (JSPI or Asyncify), and neither page asks for a file the site has not', async () => {
    const page = await openPage();
    const [build, jspi, viewport] = await page.evaluate(() => [window.mirkalonPage.state.machine.engine,
      typeof WebAssembly.Suspending === 'function', [innerWidth, innerHeight]]);
    console.log(`# ${browser.name} ${browser.version} takes the ${build} build`);
    assert.deepEqual(viewport, [800, 600]);
    assert.equal(build, DEFAULT_BUILD[browser.engine](jspi));
    await page.close();
    const velmor = await openPage('velmor.html');
    await velmor.close();
    assert.deepEqual(browser.missing, []);
  }],
  ['the intro starts after the gesture, which is not the intro\'s key', () => gestureIsNoKey(false)],
  ['the screenshots at 12 s, 320x200 and 1600x1200, are the native files byte for byte', () => framesAreNative([12])],
  ["a key after the start ends the show with the credits screen, whose screenshot buttons give the native files", () => keyEndsWithCredits([''])],
  ["velmor's page renders a chosen module to the native velmor --wav bytes, and names a file that is no MOD", velmorRendersNativeWav],
  ["the page's console says what the native intro says of a card set wrong or a song it cannot load, and ends as it does", musicWatch],
  ['a live run keeps pace with its sound in a running audio context, and a hidden page pauses it', keepsPaceWithSound],
  ["inside another page's iframe, the gesture starts the show with its sound and gives it the keyboard", insideAnIframe],
];
const CHROMIUM_ONLY = [
  ['the screenshots at 12, 40 and 100 s, at both sizes, are the native files byte for byte', () => framesAreNative([12, 40, 100])],
  ["neither the start's gesture nor full screen's are the intro's key", () => gestureIsNoKey(true)],
  ['the credits screen through the page\'s integer scaling', () => keyEndsWithCredits(['?scale=integer'])],
  ["the card's bytes up to 40 s are the native --wav, byte for byte", cardBytes],
  ["velmor's page renders a module to FLAC: what the native velmor --audio holds, sample for sample", velmorFlac],
  ["on velmor's page → and ← move to the next and the previous position, as the native player's arrows do", velmorArrows],
  ["velmor's page shows the channel meters, the volume, loop and pause, and what the module is as velmor --info says it", velmorScreen],
  ["the pages read their keys from the native key tables in the WebAssembly: the window's PC keys and velmor's", keyTables],
  ['the Asyncify build (?engine=asyncify) gives the native screenshots at 12 s and card bytes up to 13 s', asyncifyBuild],
];

for (const engine of engines) {
  describe(ENGINES[engine].name, () => {
    let sink = null;
    before(async () => {
      // Firefox plays only through a sound server: a null sink of the test's own.
      if (engine === 'firefox') sink = await startNullSink();
      browser = await startBrowser(engine, { env: sink?.env });
      console.log(`# ${browser.name} ${browser.version}`);
    });
    after(async () => {
      await browser?.close();
      sink?.close();
    });
    for (const [name, run] of [...EVERY, ...(engine === 'chromium' ? CHROMIUM_ONLY : [])]) test(name, run);
  });
}

// Browsers whose sound cannot start; in each the show still runs, silent, on the wall clock.
const SILENT = [
  { engine: 'firefox', name: 'Firefox ESR with no sound server', env: noSoundServer() },
  { engine: 'chromium', name: "Chromium whose AudioContext.resume() never settles",
    initScript: `AudioContext.prototype.resume = function () { return new Promise(() => {}); };
      Object.defineProperty(AudioContext.prototype, 'currentTime', { get() { return 0; } });` },
  { engine: 'chromium', name: "Chromium whose AudioContext.resume() is refused",
    initScript: `AudioContext.prototype.resume = function () { return Promise.reject(new DOMException('not allowed', 'NotAllowedError')); };
      Object.defineProperty(AudioContext.prototype, 'currentTime', { get() { return 0; } });` },
].filter((c) => engines.includes(c.engine));

describe('a browser whose sound cannot start', () => {
  for (const c of SILENT) {
    test(`${c.name}: the show runs on the wall clock, and the page says so within a second`, async () => {
      const silent = await startBrowser(c.engine, { env: c.env, initScript: c.initScript });
      try {
        const page = await silent.newPage({ width: 800, height: 600 });
        await page.goto('');
        await page.click(400, 300);
        await page.waitFor(() => !document.getElementById('notice').hidden, null, 5000);
        const a = await live(page);
        assert.ok(a.silentAt - a.startedAt < 1000, `the page said so ${(a.silentAt - a.startedAt).toFixed(0)} ms after the gesture`);
        assert.match(a.notice, /^No sound: .+\. The show runs silent, on the wall clock\.$/);
        assert.ok(!a.notice.includes('\n'));
        await page.sleep(3000);
        const b = await live(page);
        const pace = (b.now - a.now) / (b.wall - a.wall);
        assert.ok(pace > 0.75 && pace < 1.1, `emulated seconds per wall second: ${pace.toFixed(3)}`);
        assert.ok(b.shown && b.running, 'the show is on the page');
        assert.ok(b.now - b.heard >= 0 && b.now - b.heard < 0.5, `the run is ${(b.now - b.heard).toFixed(3)} s ahead of its clock`);
        assert.deepEqual(await page.errors(), []);
        await page.close();
      } finally {
        await silent.close();
      }
    });
  }

  test('Chromium whose audio clock starts 2 s late: silent on the wall clock until then, then with its sound again', { skip: !engines.includes('chromium') }, async () => {
    const late = await startBrowser('chromium', {
      initScript: `const clock = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime');
        const born = performance.now();
        Object.defineProperty(BaseAudioContext.prototype, 'currentTime', { get() { return performance.now() - born < 2000 ? 0 : clock.get.call(this); } });`,
    });
    try {
      const page = await late.newPage({ width: 800, height: 600 });
      await page.goto('');
      await page.click(400, 300);
      await page.waitFor(() => !document.getElementById('notice').hidden, null, 5000);
      await page.waitFor(() => document.getElementById('notice').hidden, null, 10000);
      const a = await live(page);
      await page.sleep(3000);
      const b = await live(page);
      assert.equal(b.silent, '');
      const pace = (b.now - a.now) / (b.wall - a.wall);
      assert.ok(pace > 0.75 && pace < 1.1, `emulated seconds per wall second: ${pace.toFixed(3)}`);
      assert.ok(b.now - b.heard >= 0 && b.now - b.heard < 0.5, `the run is ${(b.now - b.heard).toFixed(3)} s ahead of the sound`);
      assert.ok(b.now > 3, `the show is at ${b.now.toFixed(2)} s: the silent start counts`);
      assert.deepEqual(await page.errors(), []);
      await page.close();
    } finally {
      await late.close();
    }
  });
});

async function cardBytes() {
  const dir = path.join(work, 'wav');
  fs.mkdirSync(dir);
  mirkalon('--until=40', `--wav=${dir}/card.wav`);
  const page = await openPage();
  const run = await headless(page, ['--until=40', '--wav=/out/card.wav']);
  const expected = fs.readdirSync(dir).sort();
  assert.deepEqual(Object.keys(run.files).sort(), expected);
  for (const name of expected) {
    const bytes = Buffer.from(run.files[name], 'base64');
    assert.ok(bytes.length > 44, `${name} holds sound`);
    assert.ok(bytes.equals(fs.readFileSync(path.join(dir, name))), `${name} differs from the native recording`);
  }
  await page.close();
}

// A module chosen on velmor's page, played live from a gesture (a browser starts sound only then).
async function velmorPage(song) {
  const page = await openPage('velmor.html');
  await page.click(10, 10);
  await page.chooseFiles('#files', [song]);
  await page.waitFor(() => window.velmorPage.state.modules.length === 1);
  return page;
}

const bytesOf = (page, kind) => page.evaluate(async (k) => {
  const { state, render } = window.velmorPage;
  const b = await render(state.modules[0], k);
  if (!b) return null;
  let text = '';
  for (let i = 0; i < b.length; i += 0x8000) text += String.fromCharCode(...b.subarray(i, i + 0x8000));
  return btoa(text);
}, kind);

async function velmorFlac() {
  const dir = path.join(work, 'velmor-flac');
  fs.mkdirSync(dir);
  const song = path.join(dir, 'song.mod');
  fs.copyFileSync(path.join(assets, 'mirkalon.dat'), song);
  execFileSync(path.join(native, 'velmor'), [song, `--audio=${dir}/native.flac`], { stdio: 'pipe' });

  const page = await velmorPage(song);
  const flac = await bytesOf(page, 'flac');
  assert.ok(flac, 'the page made no FLAC');
  fs.writeFileSync(`${dir}/song.flac`, Buffer.from(flac, 'base64'));
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries',
    'stream=codec_name,sample_fmt,channels,sample_rate,duration_ts', '-of', 'json', `${dir}/song.flac`]).toString()).streams[0];
  assert.deepEqual([probe.codec_name, probe.sample_fmt, probe.channels, Number(probe.sample_rate)], ['flac', 's16', 2, 48000]);
  const decode = (file) => execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
  const pcm = decode(`${dir}/song.flac`), expected = decode(`${dir}/native.flac`);
  assert.equal(Number(probe.duration_ts), pcm.length / 4, "the stream's header counts its samples");
  assert.equal(pcm.length, expected.length, `${pcm.length / 4} frames against the native ${expected.length / 4}`);
  let differ = 0, first = -1;
  for (let i = 0; i < pcm.length; i += 2) {
    if (pcm.readInt16LE(i) === expected.readInt16LE(i)) continue;
    if (first < 0) first = i / 4;
    differ++;
  }
  assert.equal(differ, 0, `${differ} samples differ from velmor --audio, the first in frame ${first}`);
  assert.deepEqual(await page.errors(), []);
  await page.close();
}

async function velmorArrows() {
  const page = await velmorPage(path.join(assets, 'mirkalon.dat'));
  const position = () => page.evaluate(() => Number(/position\s+(\d+)\//.exec(document.getElementById('progress').textContent)?.[1] ?? 0));
  const reaches = (n) => page.waitFor((want) =>
    Number(/position\s+(\d+)\//.exec(document.getElementById('progress').textContent)?.[1]) === want, n, 20000);
  await reaches(1);
  await page.press('ArrowRight');
  await reaches(2);
  await page.press('ArrowRight');
  await reaches(3);
  await page.press('ArrowLeft');
  await reaches(2);
  // Well within one position's time, so the song cannot have got there by itself.
  assert.ok((await page.evaluate(() => window.velmorPage.state.player.now())) < 8);
  assert.equal(await position(), 2);
  // At 800 px the progress line is one line, all of it seen.
  const line = await page.evaluate(() => {
    const p = document.getElementById('progress');
    return { lines: Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight)),
      overflow: p.scrollWidth - p.clientWidth };
  });
  assert.deepEqual(line, { lines: 1, overflow: 0 }, 'the progress line at 800 px');
  assert.deepEqual(await page.errors(), []);
  await page.close();
}

// The meters and the state come from the player's typed progress, the module's description from
// velmor --info's typed fields: the page's agree with the native program's.
async function velmorScreen() {
  const song = path.join(assets, 'mirkalon.dat');
  const native = execFileSync(path.join(process.env.MIRKALON_NATIVE, 'velmor'), ['--info', song], { encoding: 'utf8' });
  const page = await velmorPage(song);
  await page.waitFor(() => {
    const fills = [...document.querySelectorAll('#meters .meter .fill')];
    return fills.length === 4 && fills.some((f) => parseFloat(f.style.width) > 0);
  }, undefined, 20000);
  const state = () => page.evaluate(() => document.getElementById('state').textContent);
  assert.equal(await state(), 'vol 29/31  loop off');
  await page.press('Minus');
  await page.press('l');
  await page.waitFor(() => document.getElementById('state').textContent === 'vol 27/31  loop on', undefined, 5000);
  await page.press('Space');
  await page.waitFor(() => document.getElementById('state').textContent.endsWith('  paused'), undefined, 5000);
  // Paused, the position and the time stay (once the rows already computed ahead have come).
  await new Promise((r) => setTimeout(r, 400));
  const line = await page.evaluate(() => document.getElementById('progress').textContent);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await page.evaluate(() => document.getElementById('progress').textContent), line);
  assert.match(line, /position\s+\d+\//);
  await page.press('Space');

  const info = await page.evaluate(async () => {
    const { state, describe } = window.velmorPage;
    const i = await describe(state.modules[0]);
    return { ...i, length: state.player.tenthsText(i.lengthTenths) };
  });
  const field = (name) => new RegExp(`^  ${name} +(.*)$`, 'm').exec(native)[1];
  assert.equal(info.title, field('title'));
  assert.equal(`${info.signature} (${info.instruments} sample slots)`, field('format'));
  assert.equal(String(info.channels), field('channels'));
  assert.equal(`${info.length} (${info.rows} rows at ${info.rate} Hz, once through)`, field('length'));
  const names = native.split('\n').filter((l) => /^ {4}[ \d]\d  /.test(l)).map((l) => l.slice(8, 30).trimEnd());
  assert.deepEqual(info.samples.filter((s) => s.name.trim() || s.bytes).map((s) => s.name.trimEnd()), names);
  await page.waitFor(() => !document.getElementById('info').hidden &&
    document.getElementById('info').textContent.includes('mirkalon'), undefined, 20000);
  assert.deepEqual(await page.errors(), []);
  await page.close();
}

async function keyTables() {
  const page = await openPage('velmor.html');
  const cases = [
    // code, modifiers (s Shift, c Ctrl, a Alt, C Caps Lock, N Num Lock), the BIOS keystroke, velmor's key
    ['KeyA', '', [0x1e, 0x61], ''],
    ['KeyA', 's', [0x1e, 0x41], ''],
    ['KeyA', 'sC', [0x1e, 0x61], ''],
    ['Digit1', 'C', [0x02, 0x31], ''],
    ['KeyC', 'c', [0x2e, 0x03], 'quit'],
    ['KeyX', 'a', [0x2d, 0x00], ''],
    ['Enter', 'c', [0x1c, 0x0a], ''],
    ['Numpad7', 'N', [0x47, 0x37], ''],
    ['Numpad7', '', [0x47, 0x00], ''],
    ['ArrowRight', '', [0x4d, 0x00], 'player'],
    ['Equal', 's', [0x0d, 0x2b], 'player'],
    ['KeyL', '', [0x26, 0x6c], 'player'],
    ['Space', '', [0x39, 0x20], 'pause'],
    ['KeyN', 's', [0x31, 0x4e], 'nextFile'],
    ['KeyP', '', [0x19, 0x70], 'previousFile'],
    ['Escape', '', [0x01, 0x1b], 'quit'],
    ['F11', '', null, ''],
    ['ShiftLeft', 's', null, ''],
  ];
  const got = await page.evaluate((list) => list.map(([code, mods]) => {
    const event = { code, shiftKey: mods.includes('s'), ctrlKey: mods.includes('c'), altKey: mods.includes('a'),
      getModifierState: (k) => (k === 'CapsLock' && mods.includes('C')) || (k === 'NumLock' && mods.includes('N')) };
    const machine = window.velmorPage.state.player;
    const key = machine.pcKeyFor(event);
    return [key && [key.scan, key.ascii], machine.velmorKeyFor(event)];
  }), cases);
  cases.forEach(([code, mods, key, velmor], i) =>
    assert.deepEqual(got[i], [key, velmor], `${code} with "${mods}"`));
  await page.close();
}

async function asyncifyBuild() {
  const dir = path.join(work, 'asyncify');
  fs.mkdirSync(dir);
  mirkalon('--until=13', ...shotOptions([12], dir), `--wav=${dir}/card.wav`);
  const page = await openPage('?engine=asyncify');
  assert.equal(await page.evaluate(() => window.mirkalonPage.state.machine.engine), 'asyncify');
  const run = await headless(page, ['--until=13', ...shotOptions([12], '/out'), '--wav=/out/card.wav']);
  assert.equal(run.result.stopped, true);
  for (const name of shotNames([12])) sameFile(Buffer.from(run.files[name] ?? '', 'base64'), path.join(dir, name), `Asyncify, ${name}`);
  const bytes = Buffer.from(run.files['card.wav'] ?? '', 'base64');
  assert.ok(bytes.length > 44, 'the recording holds sound');
  assert.ok(bytes.equals(fs.readFileSync(`${dir}/card.wav`)), 'the recording differs from the native --wav');
  assert.deepEqual(await page.errors(), []);
  await page.close();
}

// An engine with JSPI that cannot compile the JSPI build (as one that has dropped the exception
// instructions that build was made with) runs the Asyncify one; one asked for JSPI says why not.
describe('a browser that cannot compile the JSPI build', { skip: !engines.includes('chromium') }, () => {
  test('takes the Asyncify build and runs it, unless the address asks for JSPI', async () => {
    const refusing = await startBrowser('chromium', {
      initScript: `WebAssembly.compileStreaming = () => Promise.reject(new WebAssembly.CompileError("'try' is not supported"));`,
    });
    try {
      const page = await refusing.newPage({ width: 800, height: 600 });
      await page.goto('');
      assert.equal(await page.evaluate(() => window.mirkalonPage.state.machine.engine), 'asyncify');
      const run = await page.evaluate(() => window.mirkalonPage.headless(['--until=2']));
      assert.equal(run.result.stopped, true);
      await page.goto('?engine=jspi', false);
      await page.waitFor(() => /cannot run the intro: .*'try' is not supported/.test(document.getElementById('status').textContent));
      assert.deepEqual(await page.errors(), []);
      await page.close();
    } finally {
      await refusing.close();
    }
  });
});
