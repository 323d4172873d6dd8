// The browser build's figures, in each browser engine asked for: the unpaced intro against the
// native program, a live page's CPU (from /proc: the page's process and all of the browser, and
// for WebKitGTK the X server it draws into), the .wasm and .js gzipped, the time from the page's
// load to the start overlay and from the gesture to the first picture; and with
// --screenshot=FILE a picture of the page in the scene. Usage: node measure.mjs
// [--browsers=chromium,firefox,webkit] [--runs=N] [--seconds=S] [--viewport=WxH]
// [--query=ADDRESS_OPTIONS] [--against=OLD_SITE_DIR] [--live-runs=N] [--engine=jspi|asyncify]
// (the page's own choice by default) [--windowed=1] (Chromium and Firefox in a window on the X
// display too, where WebKitGTK always is, instead of headless). Several browsers, or --against,
// are measured turn about, each figure the median of its rounds. WebKitGTK needs an X display:
// run under xvfb-run.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { startBrowser, root, site, native } from './browser.mjs';
import { startNullSink } from './null-sink.mjs';

const option = (name, fallback) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const runs = Number(option('runs', 3));
const screenshot = option('screenshot', '');
const query = option('engine', '') ? `?engine=${option('engine', '')}` : '';
const browsers = option('browsers', option('browser', 'chromium')).split(',');
const windowed = !!option('windowed', '');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / hz;
}

const cmdline = (pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' '); } catch { return ''; } };

// The process that runs the page's script, by engine.
const PAGE_PROCESS = {
  chromium: (c) => c.includes('--type=renderer'),
  firefox: (c) => c.includes('-contentproc') && c.includes(' tab'),
  webkit: (c) => c.includes('WebKitWebProcess'),
};

// The X server of this process's display, which WebKitGTK's pictures go through.
function xServer() {
  const display = (process.env.DISPLAY ?? '').replace(/^[^:]*/, '');
  if (!display) return [];
  return fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number)
    .filter((p) => /(^|\/)X(vfb|org)? /.test(cmdline(p)) && cmdline(p).split(' ').includes(display));
}

// Unpaced: the whole show with a key at 180 s, in the page and natively.
async function unpaced(browser) {
  const page = await browser.newPage({ width: 1280, height: 800 });
  await page.goto(query);
  const readyMs = await page.evaluate(() => window.mirkalonPage.state.loadedAt);
  const web = [], nat = [];
  for (let i = 0; i < runs; i++) {
    web.push(await page.evaluate(async () => {
      const t = performance.now();
      await window.mirkalonPage.headless(['--key-at=180']);
      return (performance.now() - t) / 1000;
    }));
    const t = process.hrtime.bigint();
    execFileSync(path.join(native, 'mirkalon'), ['--headless', `--dos-dir=${path.join(root, 'assets')}`, '--key-at=180'], { stdio: 'ignore' });
    nat.push(Number(process.hrtime.bigint() - t) / 1e9);
  }
  const engine = await page.evaluate(() => window.mirkalonPage.state.machine.engine);
  console.log(`unpaced, whole show (key at 180 s), median of ${runs}: ${browser.name} ${browser.version} (${engine}) ${median(web).toFixed(3)} s, ` +
    `native ${median(nat).toFixed(3)} s, ratio ${(median(web) / median(nat)).toFixed(2)}; page load to the start overlay ${readyMs.toFixed(0)} ms`);
  await page.close();
}

// Live: a fresh page, started by a click; the figures are taken once the scene runs.
const [vw, vh] = option('viewport', '1280x800').split('x').map(Number);
const seconds = Number(option('seconds', 20));
const address = [query.slice(1), option('query', '')].filter(Boolean).join('&');
const against = option('against', '');

async function liveRun(browser, base, first) {
  const live = await browser.newPage({ width: vw, height: vh });
  await live.driver.goto(base + (address ? `?${address}` : ''));
  await live.waitFor(() => document.body.dataset.ready === '1', null, 30000);
  if (option('no-frames', '')) await live.evaluate(() => { window.mirkalonPage.screen.push = () => {}; window.mirkalonPage.screen.shown = {}; });
  await live.click(vw / 2, vh / 2);
  await live.waitFor(() => window.mirkalonPage.state.firstFrameAt > 0);
  const firstPicture = await live.evaluate(() => window.mirkalonPage.state.firstFrameAt - window.mirkalonPage.state.startedAt);
  if (first) console.log(`${browser.name}: gesture to the first picture ${firstPicture.toFixed(0)} ms`);
  await live.waitFor(() => window.mirkalonPage.state.machine.now() > 14, null, 60000);
  const pids = browser.pids();
  const pagePids = pids.filter((p) => PAGE_PROCESS[browser.engine](cmdline(p)));
  const x = browser.engine === 'webkit' || windowed ? xServer() : [];
  const sum = (list) => list.reduce((s, p) => { try { return s + cpuSeconds(p); } catch { return s; } }, 0);
  const sample = () => ({ all: sum(pids), page: sum(pagePids), x: sum(x), wall: Date.now() / 1000 });
  const a = sample();
  const ea = await live.evaluate(() => window.mirkalonPage.state.machine.now());
  await live.sleep(seconds * 1000);
  const b = sample();
  const s = await live.evaluate(() => ({ now: window.mirkalonPage.state.machine.now(), late: window.mirkalonPage.state.live.late,
    silent: window.mirkalonPage.state.live.silentReason }));
  const wall = b.wall - a.wall;
  const share = (k) => (100 * (b[k] - a[k])) / wall;
  if (first && screenshot) {
    await live.screenshot(screenshot);
    console.log(`page screenshot: ${screenshot}`);
  }
  await live.close();
  return { page: share('page'), all: share('all'), x: share('x'), pace: (s.now - ea) / wall, late: s.late, silent: s.silent };
}

// Firefox plays only through a sound server: a null sink, as in the suite.
const sink = browsers.includes('firefox') ? await startNullSink() : null;
const started = [];
for (const engine of browsers) started.push(await startBrowser(engine, { env: engine === 'firefox' ? sink.env : {}, windowed }));
if (!option('no-unpaced', '')) for (const browser of started) await unpaced(browser);

// With --against=DIR the page in DIR (another build of the site, such as the one before a
// change) is measured too, in the same browser.
let otherServer = null;
if (against) {
  const { serve } = await import('./static-server.mjs');
  otherServer = await serve(path.resolve(against));
}
const targets = [];
for (const browser of started) {
  targets.push({ browser, name: 'this page', base: browser.base });
  if (otherServer) targets.push({ browser, name: `the page in ${against}`, base: `http://127.0.0.1:${otherServer.address().port}/` });
}
const liveRounds = Number(option('live-runs', targets.length > 1 ? 3 : 1));
const figures = targets.map(() => []);
for (let r = 0; r < liveRounds; r++) for (const [i, t] of targets.entries()) figures[i].push(await liveRun(t.browser, t.base, r === 0));
for (const [i, t] of targets.entries()) {
  const m = (k) => median(figures[i].map((f) => f[k]));
  const of = liveRounds > 1 ? `median of ${liveRounds}, ` : '';
  const silent = figures[i].find((f) => f.silent)?.silent;
  console.log(`live page${address ? ` ?${address}` : ''}, ${t.browser.name}, ${t.name}, ${seconds} s of the scene (${of}${vw}x${vh}): ` +
    `page's process ${m('page').toFixed(1)}% of one core (runs: ${figures[i].map((f) => f.page.toFixed(1)).join(' ')}), ` +
    `all of the browser ${m('all').toFixed(1)}% (runs: ${figures[i].map((f) => f.all.toFixed(1)).join(' ')})` +
    `${t.browser.engine === 'webkit' || windowed ? `, the X server ${m('x').toFixed(1)}%` : ''}` +
    `${t.browser.engine === 'webkit' ? ` (${t.browser.compositing} compositing)` : windowed ? ' (in a window)' : ' (headless)'}; ` +
    `${m('pace').toFixed(3)} emulated s per wall s; ${Math.max(...figures[i].map((f) => f.late))} late runs of sound${silent ? `; SILENT: ${silent}` : ''}`);
}
otherServer?.close();
for (const browser of started) await browser.close();
sink?.close();

const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(site, f)), { level: 9 }).length;
const pageScripts = fs.readdirSync(site).filter((f) => f.endsWith('.js') && !/^mirkalon(-asyncify)?\.js$/.test(f));
for (const build of ['mirkalon', 'mirkalon-asyncify'])
  console.log(`gzipped: ${build}.wasm ${gz(`${build}.wasm`)} + ${build}.js ${gz(`${build}.js`)} = ${gz(`${build}.wasm`) + gz(`${build}.js`)} bytes`);
console.log(`gzipped: the pages' scripts ${pageScripts.reduce((s, f) => s + gz(f), 0)}; the song mirkalon.dat ${gz('mirkalon.dat')}`);
