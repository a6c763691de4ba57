// Without a network: the service worker keeps the page and the game's files from the first
// visit, and each song's sound once it has been played, so after the service has gone the
// page still starts, the home scene shows and a song played before starts with its music.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Address, LaunchBrowser, PHONE, Sleep, StartCloud, WithGame } from '../lib/harness.mjs';

async function Reachable(url) {
  try {
    await fetch(url + '/healthz', { signal: AbortSignal.timeout(3000) });
    return true;
  } catch {
    return false;
  }
}

describe('offline', () => {
  let browser, service;
  before(async () => {
    // A service of this test's own: it is stopped half-way.
    service = await StartCloud();
    browser = await LaunchBrowser();
  });
  after(async () => {
    await browser?.close();
    await service?.stop();
  });

  it('starts from the service worker\'s copies once the service is gone', { timeout: 180_000 }, async () => {
    await WithGame(browser, 'offline', PHONE, async (game) => {
      const { page } = game;
      await game.Load(service.url + '/');
      const worker = await page.evaluate(async () => {
        const r = await navigator.serviceWorker.ready;
        return { scope: r.scope, active: !!r.active };
      });
      assert.ok(worker.active, `a service worker is active (${JSON.stringify(worker)})`);
      await page.waitForFunction(() => !!navigator.serviceWorker.controller, { timeout: 15_000 });

      // Song 1 played (by the perfect player) while the service answers: its sound is kept.
      await game.Load(Address(service.url, { scene: 1, autoplay: 1 }));
      await game.WaitFor('expect audio GameMusic playing', { timeout: 30_000, what: 'song 1\'s music' });
      const sounds = await page.evaluate(async () => {
        const c = await caches.open('tilefall-sounds');
        return (await c.keys()).map((r) => new URL(r.url).pathname);
      });
      assert.ok(sounds.some((s) => /\.(ogg|wav)$/.test(s)), `sounds kept: ${sounds}`);
      game.console.push(`--- sounds kept: ${sounds.join(' ')}`);

      await service.stop();
      assert.equal(await Reachable(service.url), false, 'the service is gone');

      // The page and the game from the worker's copies: the home scene.
      await game.Load(service.url + '/');
      await Sleep(1000);
      assert.deepEqual(await game.Check('expect scene 0', 'expect shown loginMethodPanel', 'expect shown PlayOfflineButton'), []);
      assert.equal(await page.evaluate(() => document.getElementById('error').hidden), true, 'no error on the page');
      await game.Screenshot('home');

      // Song 1 again, started by a touch: its music plays from the kept sound.
      await game.Load(Address(service.url, { scene: 1 }));
      await game.TapObject('StartButton');
      await game.WaitFor(['expect hidden StartButton', 'expect audio GameMusic playing'], { timeout: 20_000, what: 'song 1 started offline' });
      await Sleep(1500);
      const music = (await game.Dump('GameMusic')).audio[0];
      assert.ok(music && music.playing && music.time > 0.5, `the music goes on: ${JSON.stringify(music)}`);
      assert.equal(await page.evaluate(() => document.getElementById('error').hidden), true, 'no error on the page');
      await game.Screenshot('song1');
    });
  });
});
