// What the browser tests share: Debian's Chromium started headless through puppeteer-core, a
// tilefall-cloud serving the site on 127.0.0.1, phone-sized pages with touch, the page's test
// hooks (window.tilefall) and touches sent over the DevTools protocol.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import puppeteer from 'puppeteer-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const ARTIFACTS = path.resolve(process.env.TILEFALL_WEB_ARTIFACTS || path.join(ROOT, 'build-web/test-artifacts'));
mkdirSync(ARTIFACTS, { recursive: true });

// The phones of the tests: 9:16, about 9:19.5 and 9:21 (the page's widest and narrowest shapes).
export const PHONES = [
  { name: '360x640', width: 360, height: 640, deviceScaleFactor: 2 },
  { name: '390x844', width: 390, height: 844, deviceScaleFactor: 3 },
  { name: '360x840', width: 360, height: 840, deviceScaleFactor: 2 },
];
export const PHONE = PHONES[0];

const MOBILE_UA =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
  'Chrome/120.0.0.0 Mobile Safari/537.36';

export function Sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function Executable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// $CHROMIUM, else chromium (or chromium-browser) on PATH.
export function FindChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (dir && Executable(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium or set $CHROMIUM)');
}

// A browser with a profile of its own, removed when it closes.
export async function LaunchBrowser() {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'tilefall-chromium-'));
  const args = [
    '--use-gl=swiftshader',
    '--enable-unsafe-swiftshader',
    '--autoplay-policy=no-user-gesture-required',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--mute-audio',
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows',
    `--user-data-dir=${profile}`,
  ];
  // Chromium refuses to start as root inside its sandbox; a normal user keeps the sandbox.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: FindChromium(),
    headless: true, // --headless=new
    args,
    protocolTimeout: 120_000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  };
  return browser;
}

// tilefall-cloud on a free port of 127.0.0.1 with the site, a database and an outbox of its own.
export async function StartCloud({ binary, site } = {}) {
  binary = binary || process.env.TILEFALL_CLOUD_BINARY;
  site = site || process.env.TILEFALL_WEB_SITE;
  if (!binary || !site) throw new Error('set TILEFALL_CLOUD_BINARY and TILEFALL_WEB_SITE (tests/web/run.sh does)');
  const dir = mkdtempSync(path.join(os.tmpdir(), 'tilefall-cloud-'));
  const child = spawn(
    binary,
    ['--listen', '127.0.0.1', '--port', '0', '--web-root', site, '--db', `sqlite:${dir}/cloud.db`,
      '--outbox', `${dir}/outbox`],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('tilefall-cloud did not say its port:\n' + output)), 15_000);
    const take = (chunk) => {
      output += chunk;
      const m = /listening on (http:\/\/[^\s]+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(m[1].replace(/\/$/, ''));
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`tilefall-cloud ended (${code}):\n${output}`));
    });
  });
  child.stdout.resume();
  child.stderr.resume();
  return {
    url,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const late = setTimeout(() => child.kill('SIGKILL'), 5000);
        await ended;
        clearTimeout(late);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The service the run started (tests/web/run.sh), else one of this process's own.
export async function Service() {
  if (process.env.TILEFALL_WEB_URL) return { url: process.env.TILEFALL_WEB_URL.replace(/\/$/, ''), stop: async () => {} };
  return StartCloud();
}

function Slug(text) {
  return text.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 80);
}

// One page of the game in a phone's shape with touch; its console is kept for the artefacts.
export class GamePage {
  constructor(page, client, name, phone) {
    this.page = page;
    this.client = client;
    this.name = Slug(name);
    this.phone = phone;
    this.console = [];
    this.fingers = new Map(); // id -> {x, y}
    // Software GL's performance notes say nothing about the game.
    page.on('console', (m) => m.text().includes('GL Driver Message') || this.console.push(`[${m.type()}] ${m.text()}`));
    page.on('pageerror', (e) => this.console.push(`[pageerror] ${e.message}`));
    page.on('requestfailed', (r) => this.console.push(`[requestfailed] ${r.url()} ${r.failure()?.errorText}`));
  }

  static async Open(context, name, phone = PHONE) {
    const page = await context.newPage();
    await page.emulate({
      userAgent: MOBILE_UA,
      viewport: { width: phone.width, height: phone.height, deviceScaleFactor: phone.deviceScaleFactor,
        isMobile: true, hasTouch: true, isLandscape: false },
    });
    const client = await page.createCDPSession();
    await client.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    return new GamePage(page, client, name, phone);
  }

  // Loads the page and waits until the game runs (tilefall.started()).
  async Load(url, { timeout = 90_000 } = {}) {
    this.console.push(`--- load ${url}`);
    this.fingers.clear();
    await this.page.goto(url, { waitUntil: 'load', timeout });
    await this.WaitStarted(timeout);
  }

  async Reload({ timeout = 90_000 } = {}) {
    this.console.push('--- reload');
    this.fingers.clear();
    await this.page.reload({ waitUntil: 'load', timeout });
    await this.WaitStarted(timeout);
  }

  async WaitStarted(timeout = 90_000) {
    try {
      await this.page.waitForFunction(() => globalThis.tilefall && globalThis.tilefall.started(), { timeout, polling: 100 });
    } catch (e) {
      const error = await this.page.evaluate(() => {
        const box = document.getElementById('error');
        return box && !box.hidden ? box.textContent : '';
      }).catch(() => '');
      throw new Error(`the game did not start: ${e.message}${error ? ` (page says: ${error})` : ''}\n` + this.Tail());
    }
  }

  Tail(lines = 25) {
    return this.console.slice(-lines).join('\n');
  }

  async Dump(name = '') {
    return this.page.evaluate((n) => globalThis.tilefall.dump(n), name);
  }

  async Object(name) {
    const d = await this.Dump(name);
    return d.objects[0] || null;
  }

  async Text(name) {
    const d = await this.Dump(name);
    const w = d.widgets.find((x) => x.text !== undefined);
    return w ? w.text : undefined;
  }

  async Find(name) {
    return this.page.evaluate((n) => globalThis.tilefall.find(n), name);
  }

  // Runs scenario lines (`expect ...`); returns the failures, each with its line.
  async Check(...lines) {
    const failures = await this.page.evaluate((ls) => ls.map((l) => [l, globalThis.tilefall.check(l)]), lines);
    return failures.filter(([, f]) => f !== '').map(([l, f]) => `${l}: ${f}`);
  }

  // Waits until every line passes (the game answers over frames); fails with the last failures.
  async WaitFor(lines, { timeout = 15_000, what = '' } = {}) {
    lines = [].concat(lines);
    const until = Date.now() + timeout;
    let failures = [];
    for (;;) {
      failures = await this.Check(...lines);
      if (failures.length === 0) return;
      if (Date.now() > until) break;
      await Sleep(100);
    }
    throw new Error(`${what || 'waited'} ${timeout} ms: ${failures.join('; ')}`);
  }

  // The centre of the object on the page in CSS pixels, when it is shown there.
  async Centre(name) {
    const r = await this.Find(name);
    if (!r) throw new Error(`no object ${name} in the scene`);
    if (!r.shown) throw new Error(`${name} is not shown (${JSON.stringify(r)})`);
    return { x: r.x + r.w / 2, y: r.y + r.h / 2 };
  }

  // Touches, as a phone's screen sends them. CDP takes the whole set of fingers down each time.
  Points() {
    return [...this.fingers].map(([id, p]) => ({ x: p.x, y: p.y, id, radiusX: 4, radiusY: 4, force: 1 }));
  }

  async Down(id, x, y) {
    this.fingers.set(id, { x, y });
    await this.client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: this.Points() });
  }

  async DownMany(points) {
    for (const p of points) this.fingers.set(p.id, { x: p.x, y: p.y });
    await this.client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: this.Points() });
  }

  async Move(id, x, y) {
    this.fingers.set(id, { x, y });
    await this.client.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: this.Points() });
  }

  // Lifts one finger; the others stay down.
  async Up(id) {
    this.fingers.delete(id);
    if (this.fingers.size === 0) await this.client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    else await this.client.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: this.Points() });
  }

  async UpAll() {
    this.fingers.clear();
    await this.client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  // A tap as a finger makes it: down, a moment, up.
  async Tap(x, y, { id = 0, holdMs = 60 } = {}) {
    await this.Down(id, x, y);
    await Sleep(holdMs);
    await this.Up(id);
  }

  async TapObject(name, options) {
    const c = await this.Centre(name);
    await this.Tap(c.x, c.y, options);
  }

  async Screenshot(label) {
    const file = path.join(ARTIFACTS, `${this.name}-${Slug(label)}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }

  // Keeps the console (and a screenshot) as artefacts.
  async Keep(label = 'end') {
    writeFileSync(path.join(ARTIFACTS, `${this.name}.console.log`), this.console.join('\n') + '\n');
    if (label) await this.Screenshot(label).catch(() => {});
  }
}

// The page's address with its options.
export function Address(base, params = {}) {
  const u = new URL(base + '/');
  for (const [k, v] of Object.entries(params)) u.searchParams.set(k, String(v));
  return u.toString();
}

// Runs FN with a game page in a fresh browser context (its own storage, caches and service
// worker), keeping its console and a last screenshot as artefacts.
export async function WithGame(browser, name, phone, fn) {
  const context = await browser.createBrowserContext();
  const game = await GamePage.Open(context, name, phone);
  let failed = false;
  try {
    return await fn(game, context);
  } catch (e) {
    failed = true;
    e.message += `\n--- the page's console (last lines):\n${game.Tail()}`;
    throw e;
  } finally {
    await game.Keep(failed ? 'failure' : 'end').catch(() => {});
    await context.close().catch(() => {});
  }
}

// A suite's service and browser: started before its tests, stopped after them. Their fields are
// set once the suite's tests run.
export function ServiceAndBrowser() {
  const world = { service: null, browser: null };
  before(async () => {
    world.service = await Service();
    world.browser = await LaunchBrowser();
  });
  after(async () => {
    await world.browser?.close();
    await world.service?.stop();
  });
  return world;
}
