// The browser build's figures: the unpaced intro in Chromium against the native program, a live
// page's CPU (from /proc, the renderer and all of Chromium), the .wasm and .js gzipped, the time
// from the page's load to the start overlay and from the gesture to the first picture; and with
// --screenshot=FILE a picture of the page in the scene. Usage: node measure.mjs [--runs=N]
// [--seconds=S] [--viewport=WxH] [--query=ADDRESS_OPTIONS] [--against=OLD_SITE_DIR [--live-runs=N]]
// [--engine=jspi|asyncify] (the page's own choice by default)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { startBrowser, root, site, native } from './browser.mjs';
import { serve } from './static-server.mjs';

const option = (name, fallback) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const runs = Number(option('runs', 3));
const screenshot = option('screenshot', '');
const query = option('engine', '') ? `?engine=${option('engine', '')}` : '';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / hz;
}

function descendants(pid) {
  const all = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const parent = new Map();
  for (const p of all) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [p, pp] of parent) if (pp === out[i]) out.push(p);
  return out;
}

const cmdline = (pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { return ''; } };

const chromium = await startBrowser();
const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
const loadStart = Date.now();
await page.goto(chromium.base + query);
await page.waitForFunction(() => document.body.dataset.ready === '1');
const readyMs = await page.evaluate(() => window.mirkalonPage.state.loadedAt);

// Unpaced: the whole show with a key at 180 s, in the page and natively.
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
console.log(`unpaced, whole show (key at 180 s), median of ${runs}: Chromium (${engine}) ${median(web).toFixed(3)} s, native ${median(nat).toFixed(3)} s, ratio ${(median(web) / median(nat)).toFixed(2)}`);
await page.close();

// Live: a fresh page, started by a click; the figures are taken once the scene runs. With
// --against=DIR the page in DIR (another build of the site, such as the one before a change) is
// measured too, turn about with this one in the same browser, and each figure is the median.
const [vw, vh] = option('viewport', '1280x800').split('x').map(Number);
const seconds = Number(option('seconds', 20));
const address = [query.slice(1), option('query', '')].filter(Boolean).join('&');
const against = option('against', '');
const otherServer = against ? await serve(path.resolve(against)) : null;
const sites = [{ name: 'this page', base: chromium.base }];
if (otherServer) sites.push({ name: `the page in ${against}`, base: `http://127.0.0.1:${otherServer.address().port}/` });

async function liveRun(base, first) {
  const live = await chromium.browser.newPage({ viewport: { width: vw, height: vh } });
  await live.goto(base + (address ? `?${address}` : ''));
  await live.waitForFunction(() => document.body.dataset.ready === '1');
  if (option('no-frames', '')) await live.evaluate(() => { window.mirkalonPage.screen.push = () => {}; window.mirkalonPage.screen.shown = {}; });
  const clickAt = await live.evaluate(() => performance.now());
  await live.mouse.click(vw / 2, vh / 2);
  await live.waitForFunction(() => window.mirkalonPage.state.firstFrameAt > 0);
  const firstPicture = await live.evaluate((c) => window.mirkalonPage.state.firstFrameAt - c, clickAt);
  if (first) console.log(`page load to the start overlay: ${readyMs.toFixed(0)} ms; gesture to the first picture: ${firstPicture.toFixed(0)} ms`);
  await live.waitForFunction(() => window.mirkalonPage.state.machine.now() > 14, null, { timeout: 60000 });
  const pids = descendants(process.pid).filter((p) => p !== process.pid && cmdline(p).includes('chrom'));
  const of = (type) => pids.filter((p) => cmdline(p).includes(`--type=${type}`));
  const sum = (list) => list.reduce((s, p) => { try { return s + cpuSeconds(p); } catch { return s; } }, 0);
  const sample = () => ({ all: sum(pids), renderer: sum(of('renderer')), gpu: sum(of('gpu-process')), wall: Date.now() / 1000 });
  const a = sample();
  const ea = await live.evaluate(() => window.mirkalonPage.state.machine.now());
  await live.waitForTimeout(seconds * 1000);
  const b = sample();
  const s = await live.evaluate(() => ({ now: window.mirkalonPage.state.machine.now(), late: window.mirkalonPage.state.live.late }));
  const wall = b.wall - a.wall;
  const share = (k) => (100 * (b[k] - a[k])) / wall;
  if (first && screenshot) {
    await live.screenshot({ path: screenshot });
    console.log(`page screenshot: ${screenshot}`);
  }
  await live.close();
  return { renderer: share('renderer'), gpu: share('gpu'), all: share('all'), pace: (s.now - ea) / wall, late: s.late };
}

const liveRounds = Number(option('live-runs', against ? 3 : 1));
const figures = sites.map(() => []);
for (let r = 0; r < liveRounds; r++) for (const [i, site] of sites.entries()) figures[i].push(await liveRun(site.base, r === 0 && i === 0));
for (const [i, site] of sites.entries()) {
  const m = (k) => median(figures[i].map((f) => f[k]));
  const of = liveRounds > 1 ? `median of ${liveRounds}, ` : '';
  console.log(`live page${address ? ` ?${address}` : ''}, ${site.name}, ${seconds} s of the scene (${of}${vw}x${vh}): renderer ${m('renderer').toFixed(1)}% of one core ` +
    `(runs: ${figures[i].map((f) => f.renderer.toFixed(1)).join(' ')}), GPU process ${m('gpu').toFixed(1)}%, all of Chromium ${m('all').toFixed(1)}%; ` +
    `${m('pace').toFixed(3)} emulated s per wall s; ${Math.max(...figures[i].map((f) => f.late))} late runs of sound`);
}
otherServer?.close();
await chromium.close();

const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(site, f)), { level: 9 }).length;
const pageScripts = fs.readdirSync(site).filter((f) => f.endsWith('.js') && !/^mirkalon(-asyncify)?\.js$/.test(f));
for (const build of ['mirkalon', 'mirkalon-asyncify'])
  console.log(`gzipped: ${build}.wasm ${gz(`${build}.wasm`)} + ${build}.js ${gz(`${build}.js`)} = ${gz(`${build}.wasm`) + gz(`${build}.js`)} bytes`);
console.log(`gzipped: the pages' scripts ${pageScripts.reduce((s, f) => s + gz(f), 0)}; the song mirkalon.dat ${gz('mirkalon.dat')}`);
