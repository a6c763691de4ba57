// Accounts on the served service: a guest signs in from the home scene's choice, names
// themselves, takes the daily reward and opens the leaderboard; a reload of the page keeps
// all of it (the data folder kept in IndexedDB), while another browser profile has none of it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PHONES, Sleep, ServiceAndBrowser, WithGame } from '../lib/harness.mjs';

// From the fresh device's choice to the song list as a guest: the name prompt (a new node
// on the service) and the daily reward on the way. Returns the name the game gave.
async function SignInAsGuest(game) {
  await game.WaitFor('expect shown loginMethodPanel', { what: 'the choice of how to play' });
  await game.TapObject('guestLoginButton');
  await game.WaitFor(['expect hidden loginMethodPanel', 'expect hidden loadingPannel', 'expect store IsLoggedIn 1'], {
    timeout: 20_000,
    what: 'the guest sign-in',
  });
  assert.deepEqual(await game.Check('expect hidden errorPannel', 'expect shown InputFieldPannel'), [], 'a new guest is asked for a name');
  const name = await game.Text('UserNameInputField');
  assert.match(name, /^Player\d{6}$/);
  await game.TapObject('SaveNameButton');
  await game.WaitFor(['expect hidden InputFieldPannel', 'expect shown DailyRewardPannel'], { what: 'the name saved' });
  await game.TapObject('DailyClaimButton');
  // The claim shows what was claimed; its upload says "Data Synced" in a notice that closes by
  // itself (the text stays in it when it has gone).
  await ClosePopups(game, ['ClaimedRewardPannel']);
  await game.WaitFor('expect text ToastText Data Synced', { what: 'the upload\'s notice' });
  await game.WaitFor(`expect text Header/UserNameText ${name}`, { what: 'the name in the header' });
  return name;
}

// The pop-ups that close with their OK button.
const POPUPS = { ClaimedRewardPannel: 'DailyOKButton', DataSyncedPannel: 'DataSyncedOKButton' };

// Waits for each of PANELS to come up and closes it, in whatever order they come.
async function ClosePopups(game, panels, timeout = 20_000) {
  const left = new Set(panels);
  const until = Date.now() + timeout;
  while (left.size > 0) {
    assert.deepEqual(await game.Check('expect hidden errorPannel'), [], 'no error pop-up');
    let closed = false;
    for (const p of left) {
      if ((await game.Check(`expect shown ${p}`)).length) continue;
      await game.TapObject(POPUPS[p]);
      await game.WaitFor(`expect hidden ${p}`, { what: `${p} closed` });
      left.delete(p);
      closed = true;
    }
    if (!closed) {
      assert.ok(Date.now() < until, `pop-ups that never came: ${[...left]}`);
      await Sleep(100);
    }
  }
}

async function OpenLeaderboard(game) {
  await game.TapObject('ProfileButton');
  await game.WaitFor('expect shown LeatherBoardButton', { what: 'the profile' });
  await game.TapObject('LeatherBoardButton');
  await game.WaitFor(['expect shown LeatherBoardPannel', 'expect hidden loadingPannel'], { timeout: 20_000, what: 'the leaderboard' });
}

// Waits until IndexedDB holds every file of the game's data folder as the game has it.
async function WaitUntilKept(game, timeout = 20_000) {
  await game.page.waitForFunction(
    async () => {
      const FS = Module.FS;
      const files = FS.readdir('/data').filter((f) => f !== '.' && f !== '..').map((f) => '/data/' + f)
        .filter((f) => FS.isFile(FS.stat(f).mode));
      const db = await new Promise((ok, fail) => {
        const r = indexedDB.open('/data');
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      try {
        const store = db.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA');
        const kept = await Promise.all(files.map((f) => new Promise((ok) => {
          const r = store.get(f);
          r.onsuccess = () => ok(r.result);
          r.onerror = () => ok(null);
        })));
        return files.length > 0 && files.every((f, i) => {
          const k = kept[i];
          if (!k || !k.contents) return false;
          const now = FS.readFile(f);
          const was = new Uint8Array(k.contents.buffer || k.contents);
          return now.length === was.length && now.every((b, j) => b === was[j]);
        });
      } finally {
        db.close();
      }
    },
    { timeout, polling: 250 },
  );
}

describe('accounts on the service', () => {
  const world = ServiceAndBrowser();

  it('a guest signs in and sees the leaderboard with their own row', { timeout: 120_000 }, async () => {
    await WithGame(world.browser, 'account-guest', PHONES[1], async (game) => {
      await game.Load(world.service.url + '/');
      const name = await SignInAsGuest(game);
      await OpenLeaderboard(game);
      await game.Screenshot('leaderboard');
      assert.deepEqual(
        await game.Check('expect hidden errorPannel', 'expect hidden PleaseLoginPannel', `expect text LeatherboardUserNameText ${name}`, 'expect text LeatherboardUserScoreText 0'),
        [],
      );
      assert.match(await game.Text('LeatherboardRankText'), /^[1-9]\d*$/);
      // The new node is on the board (other tests' guests may share it).
      const rows = [];
      for (let i = 1; i <= 10; ++i) rows.push(await game.Text(`LeatherboardRow${i}/NameText`));
      assert.ok(rows.includes(name) || Number(await game.Text('LeatherboardRankText')) > 10, `${name} among ${rows}`);
      await game.TapObject('HideLeatherBoardButton');
      await game.WaitFor('expect hidden LeatherBoardPannel', { what: 'the leaderboard closed' });
    });
  });

  it('a reload keeps the sign-in, the name and the claimed reward', { timeout: 150_000 }, async () => {
    await WithGame(world.browser, 'account-reload', PHONES[0], async (game) => {
      await game.Load(world.service.url + '/');
      const name = await SignInAsGuest(game);
      const kept = ['IsLoggedIn', 'UserName', 'TotalCoins', 'TotalDiamonds', 'Streak', 'LastLoginDate'];
      const before = (await game.Dump('')).store;
      for (const k of kept) assert.ok(k in before, `${k} stored before the reload`);
      assert.equal(before.UserName, name);
      assert.ok(before.TotalCoins > 0, 'the reward is in the balance');
      await WaitUntilKept(game);

      await game.Reload();
      const afterReload = (await game.Dump('')).store;
      for (const k of kept) assert.deepEqual(afterReload[k], before[k], `${k} after the reload`);
      // The start-up upload needs the guest's session: it too was kept.
      await game.WaitFor('expect text ToastText Data Synced', { what: 'the start-up upload\'s notice' });
      // No second choice of how to play, no name prompt, no second reward today; the
      // session is the same guest's, so the board shows their row.
      assert.deepEqual(
        await game.Check('expect hidden loginMethodPanel', 'expect hidden InputFieldPannel', 'expect hidden DailyRewardPannel',
          `expect text Header/UserNameText ${name}`, `expect text Header/CoinsBar/TotalCoinsText ${before.TotalCoins}`),
        [],
      );
      await OpenLeaderboard(game);
      assert.deepEqual(await game.Check('expect hidden PleaseLoginPannel', `expect text LeatherboardUserNameText ${name}`), []);

      // Another profile (a fresh context) starts as a fresh device.
      const other = await world.browser.createBrowserContext();
      try {
        const page = await other.newPage();
        await page.goto(world.service.url + '/');
        await page.waitForFunction(() => globalThis.tilefall && globalThis.tilefall.started(), { timeout: 60_000 });
        await Sleep(500);
        assert.equal(await page.evaluate(() => tilefall.check('expect shown loginMethodPanel')), '');
        assert.equal(await page.evaluate(() => tilefall.check('expect nostore UserName')), '');
      } finally {
        await other.close();
      }
    });
  });
});
