// Measures the web build in headless Chromium (software GL) on a phone-sized page and prints a
// table: the first visit with an empty cache and a later one with a warm cache (time from the
// navigation to tilefall.started(), bytes over the network), the tab's memory (JS heap and the
// game's WebAssembly memory) and the main thread's time per frame in a song scene.
//   node tests/web/measure.mjs SITE_DIR CLOUD_BINARY [--runs N] [--frames N] [--json FILE]
// Figures, not checks: nothing here fails on a number.
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Address, GamePage, LaunchBrowser, PHONES, Sleep, StartCloud } from './lib/harness.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const [site, binary] = args.filter((a, i) => !a.startsWith('--') && !(i > 0 && args[i - 1].startsWith('--')));
if (!site || !binary) {
  console.error('usage: node tests/web/measure.mjs SITE_DIR CLOUD_BINARY [--runs N] [--frames N] [--json FILE]');
  process.exit(2);
}
const RUNS = Number(option('--runs', 3));
const FRAMES = Number(option('--frames', 300));
const PHONE = PHONES[1]; // 390x844 at 3x

function Median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

// A TCP relay in front of the service that counts the bytes it sends to the browser: what
// crossed the network (compressed bodies and headers), whoever asked for it, the page or its
// service worker (whose install fetches the game's files as well).
async function CountingRelay(target) {
  const to = new URL(target);
  let sent = 0;
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(Number(to.port), to.hostname);
    sockets.add(client).add(upstream);
    upstream.on('data', (d) => (sent += d.length));
    client.pipe(upstream);
    upstream.pipe(client);
    const end = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    sent: () => sent,
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((ok) => server.close(ok));
    },
  };
}

// Bytes the relay sent while FN ran (and a moment after, for the service worker's install).
async function CountBytes(relay, fn) {
  const before = relay.sent();
  await fn();
  await Sleep(1500);
  return { bytes: relay.sent() - before };
}

// Milliseconds from the navigation's start to the first poll (each frame) that sees the game
// started.
async function Visit(game, url) {
  await game.page.goto(url, { waitUntil: 'load', timeout: 120_000 });
  const at = await game.page.waitForFunction(
    () => (globalThis.tilefall && globalThis.tilefall.started() ? performance.now() : 0),
    { polling: 'raf', timeout: 120_000 },
  );
  return at.jsonValue();
}

// The game's WebAssembly memory: Module.HEAPU8 where the build keeps it there, else every
// WebAssembly.Memory of the page.
async function WasmBytes(game) {
  const direct = await game.page.evaluate(() => (globalThis.Module && Module.HEAPU8 ? Module.HEAPU8.length : 0));
  if (direct) return direct;
  const proto = await game.client.send('Runtime.evaluate', { expression: 'WebAssembly.Memory.prototype' });
  const found = await game.client.send('Runtime.queryObjects', { prototypeObjectId: proto.result.objectId });
  const sum = await game.client.send('Runtime.callFunctionOn', {
    objectId: found.objects.objectId,
    functionDeclaration: 'function () { return this.reduce((s, m) => s + m.buffer.byteLength, 0); }',
    returnByValue: true,
  });
  return sum.result.value;
}

async function Metrics(game) {
  const { metrics } = await game.client.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
}

// Main-thread time per frame over FRAMES frames of a song under way (Performance.getMetrics'
// TaskDuration and ScriptDuration between two readings) and the frames' pace.
async function SongFrames(game) {
  await Sleep(3000); // the song under way
  const before = await Metrics(game);
  const frames = await game.page.evaluate(
    (n) => new Promise((done) => {
      const times = [];
      const step = (t) => {
        times.push(t);
        if (times.length <= n) requestAnimationFrame(step);
        else done(times);
      };
      requestAnimationFrame(step);
    }),
    FRAMES,
  );
  const after = await Metrics(game);
  const readBack = await ReadBackPerFrame(game);
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  const wall = frames[frames.length - 1] - frames[0];
  const sorted = [...gaps].sort((a, b) => a - b);
  return {
    frames: gaps.length,
    fps: (gaps.length * 1000) / wall,
    gapP50: Median(gaps),
    gapP95: sorted[Math.floor(gaps.length * 0.95)],
    taskPerFrame: ((after.TaskDuration - before.TaskDuration) * 1000) / gaps.length,
    scriptPerFrame: ((after.ScriptDuration - before.ScriptDuration) * 1000) / gaps.length,
    readBack,
    heap: after.JSHeapUsedSize,
    playing: await game.page.evaluate(() => tilefall.check('expect audio GameMusic playing') === ''),
  };
}

// The main thread's time a frame in the compositor's commit reading the WebGL canvas back
// (GLES2::ReadPixels), from a 2 s trace: headless Chromium composites in software, so the
// canvas is copied out of the (software) GPU every frame, which a phone's GPU compositing
// does not do.
async function ReadBackPerFrame(game) {
  const file = path.join(os.tmpdir(), `tilefall-trace-${process.pid}.json`);
  await game.page.tracing.start({ path: file, categories: ['devtools.timeline', 'gpu'] });
  await Sleep(2000);
  await game.page.tracing.stop();
  const trace = JSON.parse(readFileSync(file, 'utf8'));
  rmSync(file, { force: true });
  const events = trace.traceEvents || trace;
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  let readPixels = 0, frames = 0;
  for (const e of events) {
    if (!main.has(`${e.pid}:${e.tid}`)) continue;
    if (e.name === 'GLES2::ReadPixels' && e.dur) readPixels += e.dur / 1000;
    if (e.name === 'FireAnimationFrame') ++frames;
  }
  return frames ? readPixels / frames : 0;
}

const MB = (b) => (b / 1e6).toFixed(2) + ' MB';
const cloud = await StartCloud({ binary, site });
const relay = await CountingRelay(cloud.url);
const base = relay.url; // every visit goes through the relay
const browser = await LaunchBrowser();
const results = { phone: `${PHONE.width}x${PHONE.height}@${PHONE.deviceScaleFactor}x`, cold: [], warm: [], coldBytes: [], warmBytes: [] };
try {
  for (let run = 0; run < RUNS; ++run) {
    const context = await browser.createBrowserContext(); // empty caches, no service worker
    const game = await GamePage.Open(context, `measure-${run}`, PHONE);
    const cold = { ms: 0 };
    const coldNet = await CountBytes(relay, async () => (cold.ms = await Visit(game, base + '/')));
    // Let the service worker finish keeping the game's files before the next visit.
    await game.page.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.ready);
    await Sleep(1500);
    const warm = { ms: 0 };
    const warmNet = await CountBytes(relay, async () => (warm.ms = await Visit(game, base + '/')));
    results.cold.push(cold.ms);
    results.warm.push(warm.ms);
    results.coldBytes.push(coldNet.bytes);
    results.warmBytes.push(warmNet.bytes);
    if (run === RUNS - 1) {
      // Memory on the home scene, then in song 1 played by the perfect player.
      await Sleep(2000);
      await game.client.send('Performance.enable');
      await game.client.send('HeapProfiler.collectGarbage');
      const home = await Metrics(game);
      results.homeHeap = home.JSHeapUsedSize;
      results.homeWasm = await WasmBytes(game);
      results.homeNodes = home.Nodes;

      await Visit(game, Address(base, { scene: 1, autoplay: 1 }));
      const song = await SongFrames(game);
      results.song = { [results.phone]: song };
      results.songHeap = song.heap;
      results.songWasm = await WasmBytes(game);
    }
    await context.close();
  }
  // The same song on a smaller phone at 2x: software GL's share grows with the pixels.
  for (const phone of [PHONES[0]]) {
    const context = await browser.createBrowserContext();
    const game = await GamePage.Open(context, `measure-${phone.name}`, phone);
    await Visit(game, Address(base, { scene: 1, autoplay: 1 }));
    await game.client.send('Performance.enable');
    results.song[`${phone.width}x${phone.height}@${phone.deviceScaleFactor}x`] = await SongFrames(game);
    await context.close();
  }
} finally {
  await browser.close();
  await relay.close();
  await cloud.stop();
}

const rows = [
  ['phone (CSS px @ device pixel ratio)', results.phone],
  [`first visit, empty cache: navigation to started (median of ${RUNS})`, `${Median(results.cold).toFixed(0)} ms  (${results.cold.map((x) => x.toFixed(0)).join(', ')})`],
  ['later visit, warm cache: navigation to started', `${Median(results.warm).toFixed(0)} ms  (${results.warm.map((x) => x.toFixed(0)).join(', ')})`],
  ['bytes over the network, first visit (page + service worker)', `${MB(Median(results.coldBytes))}  (${results.coldBytes.map(MB).join(', ')})`],
  ['bytes over the network, later visit', `${(Median(results.warmBytes) / 1e3).toFixed(1)} kB`],
  ['JS heap used, home scene', MB(results.homeHeap)],
  ['WebAssembly memory, home scene', MB(results.homeWasm)],
  ['JS heap used, song 1 playing', MB(results.songHeap)],
  ['WebAssembly memory, song 1 playing', MB(results.songWasm)],
  ...Object.entries(results.song).flatMap(([phone, f]) => [
    [`song 1 (autoplay) at ${phone}: pace over ${f.frames} frames`, `${f.fps.toFixed(1)} fps (frame gap p50 ${f.gapP50.toFixed(1)} ms, p95 ${f.gapP95.toFixed(1)} ms)${f.playing ? '' : ' (music not playing!)'}`],
    [`song 1 at ${phone}: main-thread task time per frame`, `${f.taskPerFrame.toFixed(2)} ms`],
    [`song 1 at ${phone}: of it, script (JS + wasm: the game)`, `${f.scriptPerFrame.toFixed(2)} ms`],
    [`song 1 at ${phone}: of it, canvas read-back (software compositing)`, `${f.readBack.toFixed(2)} ms`],
  ]),
];
const width = Math.max(...rows.map((r) => r[0].length));
console.log('\nweb build, headless Chromium with software GL (SwiftShader)');
for (const [k, v] of rows) console.log(`  ${k.padEnd(width)}  ${v}`);
const json = option('--json', '');
if (json) writeFileSync(json, JSON.stringify(results, null, 1));
