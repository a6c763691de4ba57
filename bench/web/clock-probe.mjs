// The clock probe in the browser: plays a song scene with the perfect player in headless
// Chromium and prints how far the tiles were from the music, as `tilefall --clock-probe` does in
// the window (the per-tile lines and summary come from the page's console).
//   node bench/web/clock-probe.mjs URL-OF-THE-SITE SCENE [OUT-FILE]
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const [site, scene = '1', out = 'web-clock-probe.txt'] = process.argv.slice(2);
if (!site) {
  console.error('usage: clock-probe.mjs SITE-URL SCENE [OUT-FILE]');
  process.exit(2);
}
const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--mute-audio'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: 'new', args });
const page = await browser.newPage();
await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
const lines = [];
let inside = false;
let summary = '';
const done = new Promise((resolve) => {
  page.on('console', (m) => {
    const text = m.text();
    if (text.startsWith('clock probe:')) summary = text;
    if (text === '--- clock probe begin') inside = true;
    else if (text === '--- clock probe end') resolve();
    else if (inside) lines.push(text);
  });
});
await page.goto(`${site}/?offline=1&probe=1&scene=${scene}`);
await done;
writeFileSync(out, lines.join('\n') + '\n');
console.log(summary);
console.log(`${lines.length} lines in ${out}`);
await browser.close();
