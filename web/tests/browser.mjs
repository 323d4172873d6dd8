// The three browser engines Debian has, as the browser suite and the measurements start them,
// each through its own WebDriver, with the site served on 127.0.0.1: Chromium through
// puppeteer-core (the DevTools protocol), Firefox ESR through puppeteer-core over WebDriver BiDi,
// and WebKitGTK's MiniBrowser through WebKitWebDriver and selenium-webdriver (classic WebDriver;
// it needs an X display: xvfb-run). Whichever it is, a page is used through one small interface
// (BrowserPage below), so one set of cases runs in each.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { Builder, Key, Origin } from 'selenium-webdriver';
import { serve } from './static-server.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.MIRKALON_SITE ?? path.join(root, 'build-web/wasm/site');
export const native = process.env.MIRKALON_NATIVE ?? path.join(root, 'build-web/native');

function miniBrowser() {
  if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
  for (const arch of fs.readdirSync('/usr/lib')) {
    const file = `/usr/lib/${arch}/webkit2gtk-4.1/MiniBrowser`;
    if (fs.existsSync(file)) return file;
  }
  return '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
}

export const ENGINES = {
  chromium: { name: 'Chromium', binary: () => process.env.CHROMIUM ?? '/usr/bin/chromium' },
  firefox: { name: 'Firefox ESR', binary: () => process.env.FIREFOX ?? '/usr/bin/firefox-esr' },
  webkit: { name: 'WebKitGTK', binary: miniBrowser },
};

// The engines to run, from MIRKALON_BROWSERS (such as "chromium,firefox"); all three by default.
export function chosenEngines() {
  const list = (process.env.MIRKALON_BROWSERS ?? Object.keys(ENGINES).join(',')).split(',').filter(Boolean);
  for (const e of list) if (!ENGINES[e]) throw new Error(`MIRKALON_BROWSERS: no engine "${e}" (${Object.keys(ENGINES).join(', ')})`);
  return list;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// options.env: the browser's environment beside this process's (such as PULSE_SERVER);
// options.initScript: a script run in every page before the page's own; options.windowed:
// Chromium and Firefox in a window on the X display, as WebKitGTK always is, instead of headless.
export async function startBrowser(engine = 'chromium', options = {}) {
  const server = await serve(site);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const env = { ...process.env, ...(options.env ?? {}) };
  const driver = engine === 'webkit' ? await startWebKit(env) : await startPuppeteer(engine, env, !options.windowed);
  return {
    engine,
    name: ENGINES[engine].name,
    version: driver.version,
    // How WebKitGTK composites the page: 'software' or 'OpenGL'.
    compositing: driver.compositing ?? '',
    base,
    // What the pages asked the server for that the site has not.
    missing: server.missing,
    // The processes of the browser (not of its WebDriver), for their CPU time.
    pids: driver.pids,
    newPage: (viewport = { width: 800, height: 600 }) => driver.newPage(base, viewport, options.initScript ?? ''),
    async close() {
      await driver.close();
      server.close();
    },
  };
}

async function startPuppeteer(engine, env, headless) {
  const binary = ENGINES[engine].binary();
  let browser;
  if (engine === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', protocol: 'webDriverBiDi', executablePath: binary, headless, env,
    });
  } else {
    const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--autoplay-policy=user-gesture-required'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: binary, headless, args, env });
  }
  const version = (await browser.version()).replace(/^[^/]*\//, '');
  const pid = browser.process()?.pid;
  return {
    version,
    pids: () => (pid ? descendants(pid) : []),
    async newPage(base, viewport, initScript) {
      const page = await browser.newPage();
      await page.setViewport(viewport).catch((e) => {
        // Along with the viewport puppeteer-core sets the screen's orientation, a command that
        // Firefox ESR 140 lacks; the viewport is set all the same.
        if (!/unknown command emulation\.setScreenOrientationOverride/.test(e.message)) throw e;
      });
      if (initScript) await page.evaluateOnNewDocument(initScript);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      return new BrowserPage(base, {
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        click: (x, y, count = 1) => page.mouse.click(x, y, { count }),
        press: (key) => page.keyboard.press(key),
        chooseFiles: async (selector, files) => (await page.$(selector)).uploadFile(...files),
        errors: async () => errors,
        screenshot: (file) => page.screenshot({ path: file }),
        close: () => page.close(),
      });
    },
    close: () => browser.close(),
  };
}

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

const SELENIUM_KEYS = { Enter: Key.ENTER, F11: Key.F11, ArrowRight: Key.ARROW_RIGHT, ArrowLeft: Key.ARROW_LEFT, Escape: Key.ESCAPE };

// WebKitGTK's WebDriver starts one MiniBrowser per session with a single window: a page is
// that window, and a new page another address in it.
async function startWebKit(env) {
  if (!env.DISPLAY) throw new Error('WebKitGTK needs an X display: run under xvfb-run');
  // Without a GPU WebKitGTK still composites through OpenGL, which Mesa then runs in software
  // (llvmpipe): two to three cores for a page whose picture changes every frame, however the
  // page draws it. Its own software path is what Chromium takes on such a machine.
  if (!hasGpu() && env.WEBKIT_DISABLE_COMPOSITING_MODE === undefined) env = { ...env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const port = await freePort();
  const driverProcess = spawn(process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const url = `http://127.0.0.1:${port}`;
  let session = null;
  for (let i = 0; i < 100 && !session; i++) {
    try {
      session = await new Builder().usingServer(url).withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: ENGINES.webkit.binary(), args: ['--automation'] },
      }).build();
    } catch (e) {
      if (driverProcess.exitCode !== null || i === 99) throw e;
      await sleep(100);
    }
  }
  await session.manage().setTimeouts({ script: 10 * 60 * 1000, pageLoad: 60000 });
  const version = (await session.getCapabilities()).get('browserVersion');
  let open = null;
  return {
    version,
    compositing: env.WEBKIT_DISABLE_COMPOSITING_MODE === '1' ? 'software' : 'OpenGL',
    pids: () => descendants(driverProcess.pid).filter((p) => p !== driverProcess.pid),
    async newPage(base, viewport, initScript) {
      if (open) throw new Error('WebKitGTK: one page at a time');
      // The window's outer size, so that the page gets the viewport asked for.
      await session.manage().window().setRect({ width: viewport.width, height: viewport.height });
      const [w, h] = await session.executeScript('return [innerWidth, innerHeight]');
      await session.manage().window().setRect({ width: 2 * viewport.width - w, height: 2 * viewport.height - h });
      // Classic WebDriver reports no page errors: the page's own listeners gather those after its load.
      const watch = `window.__pageErrors = window.__pageErrors || [];
        addEventListener('error', (e) => __pageErrors.push(e.message));
        addEventListener('unhandledrejection', (e) => __pageErrors.push(String(e.reason && e.reason.message || e.reason)));`;
      const evaluate = async (fn, arg) => {
        const r = await session.executeAsyncScript(`const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn.toString()})(arguments[0])).then(
            (value) => done({ value: value === undefined ? null : value }),
            (e) => done({ error: String(e && e.stack || e) }));`, arg === undefined ? null : arg);
        if (r.error) throw new Error(r.error);
        return r.value;
      };
      open = new BrowserPage(base, {
        async goto(address) {
          if (initScript) throw new Error('WebKitGTK: classic WebDriver runs no script before the page');
          await session.get(address);
          await session.executeScript(watch);
        },
        evaluate,
        async click(x, y, count = 1) {
          let a = session.actions({ async: true }).move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT });
          for (let i = 0; i < count; i++) a = a.press().release();
          await a.perform();
        },
        press: (key) => session.actions({ async: true }).sendKeys(SELENIUM_KEYS[key] ?? key).perform(),
        chooseFiles: async (selector, files) => session.findElement({ css: selector }).sendKeys(files.join('\n')),
        errors: () => evaluate(() => window.__pageErrors ?? []),
        screenshot: async (file) => fs.writeFileSync(file, Buffer.from(await session.takeScreenshot(), 'base64')),
        async close() {
          open = null;
          await session.get('about:blank');
        },
      });
      return open;
    },
    async close() {
      try {
        await session.quit();
      } finally {
        driverProcess.kill();
      }
    },
  };
}

// A page of the site in one of the engines.
export class BrowserPage {
  constructor(base, driver) {
    this.base = base;
    this.driver = driver;
  }

  // A page of the site ('' for the intro's), once it says it is ready (or at once).
  async goto(file = '', ready = true, timeout = 30000) {
    await this.driver.goto(this.base + file);
    if (ready) await this.waitFor(() => document.body.dataset.ready === '1', null, timeout);
  }

  // fn(arg) in the page (a function of its argument alone), resolved; the result as JSON.
  evaluate(fn, arg) {
    return this.driver.evaluate(fn, arg);
  }

  // Until fn(arg) in the page is true; polled, the same way in every engine.
  async waitFor(fn, arg = null, timeout = 20000) {
    const until = Date.now() + timeout;
    for (;;) {
      if (await this.evaluate(fn, arg)) return;
      if (Date.now() > until) throw new Error(`waited ${timeout} ms for ${fn.toString()}`);
      await sleep(50);
    }
  }

  click(x, y) {
    return this.driver.click(x, y, 1);
  }

  dblclick(x, y) {
    return this.driver.click(x, y, 2);
  }

  // A key by its name: 'Enter', 'F11', 'ArrowRight', 'x'.
  press(key) {
    return this.driver.press(key);
  }

  chooseFiles(selector, files) {
    return this.driver.chooseFiles(selector, files);
  }

  // The page's uncaught errors so far.
  errors() {
    return this.driver.errors();
  }

  sleep(ms) {
    return sleep(ms);
  }

  screenshot(file) {
    return this.driver.screenshot(file);
  }

  close() {
    return this.driver.close();
  }
}

function hasGpu() {
  try {
    return fs.readdirSync('/dev/dri').some((f) => f.startsWith('renderD'));
  } catch {
    return false;
  }
}

// A process and all below it.
export function descendants(pid) {
  const parent = new Map();
  for (const p of fs.readdirSync('/proc').filter((f) => /^\d+$/.test(f))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parent) if (pp === out[i]) out.push(p);
  return out;
}
