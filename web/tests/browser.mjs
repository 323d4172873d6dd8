// Debian's Chromium, headless, as the browser suite and the measurements start it, with the
// site served on 127.0.0.1.
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './static-server.mjs';

export const root = path.resolve(import.meta.dirname, '../..');
export const site = process.env.MIRKALON_SITE ?? path.join(root, 'build-web/wasm/site');
export const native = process.env.MIRKALON_NATIVE ?? path.join(root, 'build-web/native');

export async function startBrowser() {
  const server = await serve(site);
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--autoplay-policy=user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
  return {
    browser,
    base: `http://127.0.0.1:${server.address().port}/`,
    async close() {
      await browser.close();
      server.close();
    },
  };
}
