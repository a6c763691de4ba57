// The home scene on phones of three shapes: what the page shows (screenshots kept as
// artefacts), the song list's rows on the page, and the layout against the window build at
// the same size (its widgets at the same places, the same colours there and in the bars).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { ARTIFACTS, Address, LaunchBrowser, PHONES, Service, Sleep, WithGame } from '../lib/harness.mjs';
import { BrightnessSpread, ColourDistance, MeanColour, ReadPng } from '../lib/png.mjs';

const run = promisify(execFile);

// The window build, when there is one and an X server can be had for it.
function NativeGame() {
  const file = process.env.TILEFALL_NATIVE_GAME;
  if (!file) return null;
  try {
    accessSync(file, constants.X_OK);
    return file;
  } catch {
    return null;
  }
}
async function HasXvfb() {
  try {
    await run('xvfb-run', ['--help']);
    return true;
  } catch (e) {
    return e.code !== 'ENOENT';
  }
}

// The widgets compared with the window build (the choice of how to play, on a fresh device).
const WIDGETS = ['guestLoginButton', 'EmailPasswordLoginButton', 'PlayOfflineButton', 'Song1', 'Header', 'TabBar'];
// Where on each of them both pictures are sampled: off its label, inside its rounded shape.
const BUTTONS = ['guestLoginButton', 'EmailPasswordLoginButton', 'PlayOfflineButton'];
const REFERENCE = { w: 1080, h: 2160 }; // the scenes' canvas, which the window shows at 1:2

// The window build at the page's size in points: the first frames of the home scene, its
// screenshot and the widgets' positions from the runner's dump.
async function RunNative(binary, phone, dir) {
  const script = path.join(dir, 'home.tfs');
  writeFileSync(script, ['scene 0', 'frames 30', ...WIDGETS.map((w) => `dump ${w}`)].join('\n') + '\n');
  const shot = path.join(ARTIFACTS, `home-${phone.name}-window.png`);
  const { stdout } = await run(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1280x1024x24', binary, '--hidden', '--script', script, '--screenshot', shot,
      '--width', String(phone.width), '--height', String(phone.height), '--data-dir', path.join(dir, 'data'), '--offline'],
    { timeout: 120_000, maxBuffer: 1 << 24 },
  );
  const dumps = stdout.trim().split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  const positions = Object.fromEntries(WIDGETS.map((w, i) => [w, dumps[i]?.objects[0]?.position || null]));
  return { shot, positions };
}

// The window letterboxes the 1:2 canvas into the largest centred rectangle; a point of the
// canvas (origin bottom left) as a fraction of the window's picture.
function NativeFraction(phone, p) {
  const s = Math.min(phone.width / REFERENCE.w, phone.height / REFERENCE.h);
  const w = REFERENCE.w * s, h = REFERENCE.h * s;
  return { x: ((phone.width - w) / 2 + p[0] * s) / phone.width, y: ((phone.height - h) / 2 + (REFERENCE.h - p[1]) * s) / phone.height };
}

function Box(f, r = 0.006) {
  return { x0: f.x - r, x1: f.x + r, y0: f.y - r, y1: f.y + r };
}

function Rows(dump) {
  return dump.objects
    .filter((o) => /\/SongRows\/Content\/Song\d+$/.test(o.path))
    .map((o) => o.name)
    .sort((a, b) => Number(a.slice(4)) - Number(b.slice(4)));
}

describe('home scene on phones', () => {
  let browser, service, native, xvfb;
  before(async () => {
    service = await Service();
    browser = await LaunchBrowser();
    native = NativeGame();
    xvfb = await HasXvfb();
  });
  after(async () => {
    await browser?.close();
    await service?.stop();
  });

  for (const phone of PHONES) {
    describe(`${phone.name} at ${phone.deviceScaleFactor}x`, () => {
      it('shows the choice of how to play, laid out as in the window build', { timeout: 180_000 }, async (t) => {
        await WithGame(browser, `home-${phone.name}`, phone, async (game) => {
          await game.Load(service.url + '/');
          await Sleep(1000); // a few frames drawn
          assert.deepEqual(
            await game.Check('expect scene 0', 'expect shown loginMethodPanel', 'expect shown guestLoginButton', 'expect shown PlayOfflineButton'),
            [],
          );
          const webShot = await game.Screenshot('choice');
          const web = ReadPng(webShot);
          assert.equal(web.width, phone.width * phone.deviceScaleFactor, 'the screenshot has the phone\'s pixels');
          assert.ok(BrightnessSpread(web) > 15, `the page shows something (spread ${BrightnessSpread(web).toFixed(1)})`);
          // Each button lies wholly on the page.
          for (const b of BUTTONS) {
            const r = await game.Find(b);
            assert.ok(r && r.shown, `${b} is shown`);
            assert.ok(r.x >= 0 && r.y >= 0 && r.x + r.w <= phone.width && r.y + r.h <= phone.height, `${b} on the page: ${JSON.stringify(r)}`);
          }

          if (!native || !xvfb) {
            t.diagnostic('no window build (TILEFALL_NATIVE_GAME) or no xvfb-run: the comparison is left out');
            return;
          }
          const dir = mkdtempSync(path.join(os.tmpdir(), 'tilefall-window-'));
          try {
            const win = await RunNative(native, phone, dir);
            const webPositions = {};
            for (const w of WIDGETS) webPositions[w] = (await game.Object(w))?.position || null;
            for (const w of WIDGETS) {
              assert.ok(win.positions[w] && webPositions[w], `${w} in both builds`);
              assert.ok(
                Math.abs(win.positions[w][0] - webPositions[w][0]) < 0.5 && Math.abs(win.positions[w][1] - webPositions[w][1]) < 0.5,
                `${w} at the same canvas position: window ${win.positions[w]}, page ${webPositions[w]}`,
              );
            }
            const shot = ReadPng(win.shot);
            assert.equal(shot.width, phone.width);
            assert.ok(BrightnessSpread(shot) > 15, 'the window shows something');
            // The same colour on each button where each build puts it: the page where find()
            // says, the window where its letterboxed canvas has the button's position. Sampled
            // on the button's left part, off its label.
            const g = await game.Find('guestLoginButton'), o = await game.Find('PlayOfflineButton');
            const pageScale = (o.y - g.y) / (webPositions.guestLoginButton[1] - webPositions.PlayOfflineButton[1]);
            // Both show the canvas at the same scale: the largest that fits the screen.
            const windowScale = Math.min(phone.width / REFERENCE.w, phone.height / REFERENCE.h);
            assert.ok(Math.abs(pageScale / windowScale - 1) < 0.01, `canvas scale: page ${pageScale}, window ${windowScale}`);
            for (const b of BUTTONS) {
              const r = await game.Find(b);
              const inPage = { x: (r.x + r.w * 0.07) / phone.width, y: (r.y + r.h / 2) / phone.height };
              const p = win.positions[b];
              const inWindow = NativeFraction(phone, [p[0] - (0.43 * r.w) / pageScale, p[1]]);
              const a = MeanColour(web, Box(inPage)), c = MeanColour(shot, Box(inWindow));
              t.diagnostic(`${b}: page ${a.map(Math.round)}, window ${c.map(Math.round)}`);
              assert.ok(ColourDistance(a, c) < 25, `${b}: page ${a.map(Math.round)} at ${JSON.stringify(inPage)}, window ${c.map(Math.round)} at ${JSON.stringify(inWindow)}`);
            }
            // The bars at the top and the bottom: dark in both (the page's own backdrop or the
            // window's letterbox), and the same in the middle band of the panel.
            for (const [label, band] of [
              ['top', { x0: 0.1, x1: 0.9, y0: 0, y1: 0.02 }],
              ['bottom', { x0: 0.1, x1: 0.9, y0: 0.98, y1: 1 }],
            ]) {
              const a = MeanColour(web, band), c = MeanColour(shot, band);
              t.diagnostic(`${label} bar: page ${a.map(Math.round)}, window ${c.map(Math.round)}`);
              assert.ok(ColourDistance(a, c) < 25, `${label} bar: page ${a.map(Math.round)}, window ${c.map(Math.round)}`);
            }
          } finally {
            rmSync(dir, { recursive: true, force: true });
          }
        });
      });

      it('shows the song list once the player chose offline play, by touch', { timeout: 120_000 }, async () => {
        await WithGame(browser, `home-${phone.name}-songs`, phone, async (game) => {
          await game.Load(Address(service.url, { offline: 1 }));
          await game.TapObject('PlayOfflineButton');
          await game.WaitFor(['expect hidden loginMethodPanel', 'expect shown InputFieldPannel'], { what: 'offline play chosen' });
          await game.TapObject('SaveNameButton');
          await game.WaitFor('expect shown DailyRewardPannel', { what: 'the name prompt closed' });
          await game.TapObject('DailyClaimButton');
          await game.WaitFor('expect shown ClaimedRewardPannel', { what: 'the daily reward claimed' });
          await game.TapObject('DailyOKButton');
          await game.WaitFor(['expect hidden ClaimedRewardPannel', 'expect hidden DailyRewardPannel'], { what: 'the pop-ups closed' });
          await Sleep(500);
          await game.Screenshot('songs');

          const rows = Rows(await game.Dump(''));
          assert.ok(rows.length >= 3, `the song list has rows: ${rows}`);
          // The rows the list shows lie on the page, one below the other, none over another;
          // the first row is among them, with its play button inside it.
          const inView = [];
          for (const name of rows) if ((await game.Check(`expect inview ${name}`)).length === 0) inView.push(name);
          assert.ok(inView.includes('Song1') && inView.length >= 2, `rows in view: ${inView}`);
          const rects = [];
          for (const name of inView) {
            const r = await game.Find(name);
            assert.ok(r && r.shown, `${name} shown`);
            assert.ok(r.x >= 0 && r.y >= 0 && r.x + r.w <= phone.width + 0.5 && r.y + r.h <= phone.height + 0.5, `${name} on the page: ${JSON.stringify(r)}`);
            rects.push({ name, ...r });
          }
          rects.sort((a, b) => a.y - b.y);
          for (let i = 1; i < rects.length; ++i)
            assert.ok(rects[i].y >= rects[i - 1].y + rects[i - 1].h - 1, `${rects[i].name} below ${rects[i - 1].name}, not over it`);
          const row = await game.Find('Song1');
          const play = await game.Find('Song1/PlayButton');
          assert.ok(play && play.shown, 'Song1 has its play button shown');
          assert.ok(play.x >= row.x && play.x + play.w <= row.x + row.w && play.y >= row.y - 1 && play.y + play.h <= row.y + row.h + 1, 'the play button inside its row');
          assert.equal(await game.Find('NoSuchObject'), null);
          // The header and the tab bar lie at the top and the bottom of the page.
          const header = await game.Find('Header'), tabs = await game.Find('TabBar');
          assert.ok(header.y < phone.height * 0.2 && tabs.y + tabs.h > phone.height * 0.8, `header ${JSON.stringify(header)}, tab bar ${JSON.stringify(tabs)}`);
        });
      });
    });
  }
});
