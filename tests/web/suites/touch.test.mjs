// Touch play in song scenes: touches sent as a phone's screen sends them (DevTools
// Input.dispatchTouchEvent) reach the tiles at the judgement line and are judged: taps, a
// tap whose start and end arrive back to back, a hold, swipes and two-finger chords.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { ARTIFACTS, Address, PHONE, ServiceAndBrowser, WithGame } from '../lib/harness.mjs';
import { JUDGEMENTS, LoadFixture, Player, ReadTiles, WorldToPage } from '../lib/song.mjs';

// Headless Chromium composites in software and reads every frame back, at a cost that grows
// with the pixels: at a density of 1 the page keeps its frame rate on a two-core machine, which
// touches timed from outside the page need (at 2 it fell to about 30 fps and taps came late).
const TOUCH_PHONE = { ...PHONE, name: `${PHONE.name}@1`, deviceScaleFactor: 1 };

// | scene | what it shows | which action each group gets | the groups played |
const CASES = [
  {
    scene: 1,
    what: 'taps, a quick tap and a hold',
    // Song 1 starts with twelve taps, then holds: alternate ordinary and back-to-back taps.
    action: (group, i) => (group[0].kind === 'hold' ? 'hold' : i % 2 === 0 ? 'tap' : 'quick'),
    until: (groups) => groups.findIndex((g) => g[0].kind === 'hold'),
    needs: ['tap', 'quick', 'hold'],
  },
  {
    scene: 8,
    what: 'swipes',
    // Song 8: a down swipe first, a tap, another swipe.
    action: (group) => (group[0].kind === 'swipe' ? 'swipe' : 'tap'),
    until: (groups) => groups.findIndex((g, i) => i > 0 && g[0].kind === 'swipe'),
    needs: ['swipe', 'tap'],
  },
  {
    // No catalogue song opens with chords: a scene of four pairs (tests/web/fixtures) stands in
    // for song 14, a Hard song; the first pair in one touch event, the next one finger an event.
    scene: 14,
    fixture: 'pairs.chart.json',
    what: 'two-finger chords',
    action: (group, i) => (group.length > 1 ? (i % 2 === 0 ? 'chord' : 'chord-apart') : 'tap'),
    until: () => 3,
    needs: ['chord', 'chord-apart'],
  },
];

describe('touch play in song scenes', () => {
  const world = ServiceAndBrowser();

  for (const c of CASES) {
    it(`song ${c.scene}: ${c.what}`, { timeout: 180_000 }, async () => {
      await WithGame(world.browser, `touch-song${c.scene}`, TOUCH_PHONE, async (game) => {
        await game.Load(Address(world.service.url, { scene: c.scene }));
        const file = c.fixture ? await LoadFixture(game, c.fixture, c.scene) : undefined;
        assert.deepEqual(await game.Check(`expect scene ${c.scene}`, 'expect shown StartButton'), []);
        const groups = await ReadTiles(game, c.scene, file);
        const last = c.until(groups);
        assert.ok(last >= 0, `song ${c.scene} has the tiles this case plays`);
        const map = await WorldToPage(game);

        // Before the start the tiles stand still: the point this test would touch for each of
        // the first tiles is on that tile's collider, as the game's camera sees it.
        for (const t of groups[0]) {
          const gp = map.gamePixels(map.page(t.x, t.y));
          assert.deepEqual(
            await game.Check(`expect colliders ${gp.x.toFixed(2)} ${gp.y.toFixed(2)} ${t.collider}`),
            [],
            `the page point of ${t.path} maps onto it`,
          );
        }

        await game.TapObject('StartButton');
        await game.WaitFor('expect hidden StartButton', { what: 'the start button took the touch' });
        const reasonAtStart = await game.Text('GameOverReasonText');

        const player = new Player(game, map);
        const played = [];
        for (let i = 0; i <= last; ++i) {
          const group = groups[i];
          const action = c.action(group, i);
          const before = await player.Score();
          await player.Play(group, action);
          await game.WaitFor(
            group.map((t) => `expect hidden ${t.path}`),
            { timeout: 3000, what: `${group.map((t) => t.name).join('+')} (${action}) judged` },
          );
          const judged = await game.Text('PerfectText');
          const score = await player.Score();
          played.push({ tiles: group.map((t) => t.name), action, judged, score: score - before });
          assert.ok(JUDGEMENTS.includes(judged), `${group[0].name} (${action}) judged "${judged}"`);
          assert.ok(score > before, `${group[0].name} (${action}) scored (${before} -> ${score})`);
          assert.equal(await game.Text('GameOverReasonText'), reasonAtStart, `the game goes on after ${group[0].name}`);
        }
        writeFileSync(path.join(ARTIFACTS, `touch-song${c.scene}.json`), JSON.stringify(played, null, 1));
        for (const need of c.needs)
          assert.ok(played.some((p) => p.action === need), `the case played a ${need}: ${JSON.stringify(played)}`);
        if (c.fixture)
          for (const p of played.filter((x) => x.action.startsWith('chord')))
            assert.equal(p.score, 4, `both tiles of a chord score (${JSON.stringify(p)})`);
        console.log(`song ${c.scene}: ${played.map((p) => `${p.tiles.join('+')} ${p.action} ${p.judged}`).join(', ')}`);
      });
    });
  }
});
