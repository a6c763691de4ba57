// The perfect player in the browser (`?autoplay=1`): song 1 played to its results, every tile
// "Perfect!", and the results shown but not kept.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { Address, PHONES, Sleep, ServiceAndBrowser, WithGame } from '../lib/harness.mjs';
import { LINE_Y } from '../lib/song.mjs';

const FALL = 8; // world units a second of game time (the time scale only makes it faster)

describe('autoplay', () => {
  const world = ServiceAndBrowser();

  it('plays song 1 to its results with every tile Perfect', { timeout: 400_000 }, async () => {
    await WithGame(world.browser, 'autoplay-song1', PHONES[1], async (game) => {
      await game.Load(Address(world.service.url, { autoplay: 1, scene: 1 }));
      const start = await game.Dump('');
      assert.equal(start.scene, 1);
      const tiles = start.objects.filter((o) => /^Tiles\/Tile\d+$/.test(o.path));
      assert.ok(tiles.length > 10, `song 1 has tiles (${tiles.length})`);
      const highest = Math.max(...tiles.map((t) => t.position[1]));
      // The last tile reaches the line after (highest - line) / 8 s at most; the results
      // follow a few seconds later.
      const songSeconds = (highest - LINE_Y) / FALL;
      await game.WaitFor(['expect shown AutoplayBadge', 'expect hidden StartButton'], { what: 'the perfect player started' });
      await Sleep(3000);
      assert.deepEqual(await game.Check('expect audio GameMusic playing'), [], 'the music plays');
      await game.WaitFor('expect shown GameOverPannel', {
        timeout: (songSeconds + 30) * 1000,
        what: `the results of a song of ${songSeconds.toFixed(0)} s`,
      });
      await game.Screenshot('results');

      const n = tiles.length;
      // A demo gives no rewards: the results say so where the coin lines would be, and the
      // perfect player's log line counts the judgements.
      const final = /^Your Score: (\d+)$/.exec((await game.Text('FinalScoreText')) || '');
      assert.ok(final, 'the results show the score');
      const score = Number(final[1]);
      assert.deepEqual(
        await game.Check(
          'expect shown AutoplayBadge',
          'expect text CoinText Not counted: the perfect player played',
          `expect log autoplay: song 1 finished: score ${score},`,
          `expect log Perfect, 0 Great, ${n} tiles`,
          `expect log , ${n} Perfect, 0 Great,`,
          'expect hidden GameOverReasonImage',
          // A demo's results are not kept.
          'expect nostore HighestScore1',
          'expect nostore TotalGamesEasy',
        ),
        [],
      );
      assert.ok(game.console.some((l) => l.includes(`autoplay: song 1 finished: score ${score}`)), 'the page console has the line');
    });
  });
});
