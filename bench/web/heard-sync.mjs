// Where the tap sounds land against the music in what the page plays: the perfect player plays a
// song scene with the page's two sound buses recorded (?record=1); the recordings are written as
// WAV files with the context time of their first sample, for heard_sync.py to compare.
//   node bench/web/heard-sync.mjs SITE-URL SCENE OUT-DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(new URL('../../tests/web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const [site, scene = '1', out = 'heard-sync'] = process.argv.slice(2);
if (!site) {
  console.error('usage: heard-sync.mjs SITE-URL SCENE OUT-DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--mute-audio'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: 'new', args,
  protocolTimeout: 600000 });
const page = await browser.newPage();
await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
await page.goto(`${site}/?offline=1&autoplay=1&record=1&scene=${scene}`);
await page.waitForFunction(() => globalThis.tilefall && tilefall.started(), { timeout: 30000 });
await page.waitForFunction(() => tilefall.check('expect shown GameOverPannel') === '',
  { timeout: 600000, polling: 500 });

function Wav(rate, pcm) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + pcm.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([header, pcm]);
}
const starts = {};
for (const bus of ['music', 'effects']) {
  const r = await page.evaluate((b) => tilefall.recording(b), bus);
  if (!r) throw new Error('no recording of the ' + bus + ' bus');
  writeFileSync(path.join(out, bus + '.wav'), Wav(r.rate, Buffer.from(r.pcm, 'base64')));
  starts[bus] = r.start;
  starts.latency = r.latency;
  starts[bus + 'Lost'] = r.lost;
}
writeFileSync(path.join(out, 'starts.json'), JSON.stringify(starts));
console.log('recorded', JSON.stringify(starts));
await browser.close();
