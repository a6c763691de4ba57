// Playing a song scene with touches: its tiles read from the game's own scene file, the world
// mapped onto the page as the scene's camera shows it, and a finger put on each tile as it
// reaches the judgement line.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ARTIFACTS, Sleep } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const LINE_Y = -2.45; // the judgement line's world y (the middle of the "Perfect!" band)
export const JUDGEMENTS = ['Perfect!', 'Great!', 'Good!'];

// A test scene made from a chart of tests/web/fixtures by the native chart tool (beside the
// service's folder, as in the build) from the song scenes' template, on song 1's music, put into
// the page's file system and loaded as build index INDEX. Returns its path there.
export async function LoadFixture(game, chart, index) {
  const tool =
    process.env.TILEFALL_CHART_TOOL ||
    path.join(path.dirname(path.dirname(process.env.TILEFALL_CLOUD_BINARY || '')), 'tilefall-chart');
  const out = path.join(ARTIFACTS, path.basename(chart).replace(/\.chart\.json$/, '.json'));
  execFileSync(tool, [
    '--chart', path.join(ROOT, 'tests/web/fixtures', chart),
    '--template', path.join(ROOT, 'assets/templates/SongScene.json'),
    '--index', String(index), '--scene', out, '--music-path', 'songs/song1.ogg',
  ]);
  const file = `/fixtures/${path.basename(out)}`;
  await game.page.evaluate(
    (f, text) => {
      if (!Module.FS.analyzePath('/fixtures').exists) Module.FS.mkdir('/fixtures');
      Module.FS.writeFile(f, text);
    },
    file,
    readFileSync(out, 'utf8'),
  );
  const failures = await game.Check(`scene-file ${file} ${index}`);
  if (failures.length) throw new Error(`the fixture ${chart} did not load: ${failures.join('; ')}`);
  return file;
}

// The tiles of song scene INDEX (or of the scene FILE in the page's file system) from the data
// package the page loaded, lowest first, in groups of tiles that reach the line at once (chords).
export async function ReadTiles(game, index, file = `/assets/scenes/Song${index}.json`) {
  const scene = JSON.parse(await game.page.evaluate((f) => Module.FS.readFile(f, { encoding: 'utf8' }), file));
  const root = scene.objects.find((o) => o.name === 'Tiles');
  const tiles = root.children.map((t) => {
    const parts = [t, ...(t.children || [])];
    const detector = parts.flatMap((p) => p.components || []).find((c) => c.type === 'OverlapDetector') || {};
    const sprite = (t.components || []).find((c) => c.type === 'SpriteRenderer') || {};
    let kind = 'tap';
    if (sprite.style === 'hold') kind = 'hold';
    else if (sprite.style === 'swipe') kind = 'swipe';
    const swipe = ['Up', 'Down', 'Left', 'Right'].find((d) => detector[`Is${d}Swipe`]);
    return {
      name: t.name,
      path: `Tiles/${t.name}`,
      x: t.position[0],
      y: t.position[1],
      kind,
      swipe: swipe ? swipe.toLowerCase() : null,
      upScore: detector.UpScore || 0,
      collider: kind === 'swipe' ? `Tiles/${t.name}/${parts[1].name}` : `Tiles/${t.name}`,
    };
  });
  tiles.sort((a, b) => a.y - b.y);
  const groups = [];
  for (const t of tiles) {
    const last = groups[groups.length - 1];
    if (last && Math.abs(last[0].y - t.y) < 1e-3) last.push(t);
    else groups.push([t]);
  }
  return groups;
}

// World to page: the game's screen is the page's largest rectangle of a shape between 9:21 and
// 9:16 (the page's whole for every phone), and the camera shows 16 units of height, centred.
export async function WorldToPage(game) {
  const v = await game.page.evaluate(() => ({ w: innerWidth, h: innerHeight, dpr: devicePixelRatio }));
  let w = v.w, h = v.h;
  if (w / h < 9 / 21) h = (w * 21) / 9;
  else if (w / h > 9 / 16) w = (h * 9) / 16;
  const left = (v.w - w) / 2, top = (v.h - h) / 2, unit = h / 16;
  return {
    unit,
    page: (wx, wy) => ({ x: left + w / 2 + wx * unit, y: top + h / 2 - wy * unit }),
    // The game's own pixels (origin bottom left) of a page point, as `expect colliders` takes them.
    gamePixels: (p) => ({ x: (p.x - left) * v.dpr, y: (top + h - p.y) * v.dpr }),
  };
}

// Puts fingers on the tiles of a song scene: waits for each group to come down to the line,
// then touches it as the group's action says, and reports what the game judged.
export class Player {
  constructor(game, map) {
    this.game = game;
    this.map = map;
    // Touches reach the game at its next frame; starting a little above the line puts the
    // judged moment near the middle of the band.
    this.leadUnits = 0.3;
  }

  async WaitForLine(tile, timeout = 30_000) {
    await this.game.page.waitForFunction(
      (p, y) => {
        const o = globalThis.tilefall.dump(p).objects[0];
        return !o || o.position[1] <= y;
      },
      { polling: 'raf', timeout },
      tile.path,
      LINE_Y + this.leadUnits,
    );
  }

  // Where to touch a tile's lane on the line.
  Point(tile, dx = 0, dy = 0) {
    const p = this.map.page(tile.x, LINE_Y);
    return { x: p.x + dx, y: p.y + dy };
  }

  async Score() {
    const text = (await this.game.Text('ScoreText')) || '';
    const m = /(-?\d+)\s*$/.exec(text);
    return m ? Number(m[1]) : NaN;
  }

  // Plays one group with ACTION: tap, quick (start and end back to back), hold, swipe,
  // chord (all fingers in one event), chord-apart (one event a finger, back to back).
  async Play(group, action) {
    const g = this.game;
    await this.WaitForLine(group[0]);
    const points = group.map((t, i) => ({ id: i + 1, ...this.Point(t) }));
    const [first] = points;
    switch (action) {
      case 'tap':
        await g.Tap(first.x, first.y, { id: first.id, holdMs: 50 });
        break;
      case 'quick':
        await Promise.all([
          g.client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...first, radiusX: 4, radiusY: 4, force: 1 }] }),
          g.client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] }),
        ]);
        break;
      case 'hold': {
        // Held past the tile's own required time (2 * UpScore / 8 s of game time), then let go
        // once the tile has completed itself.
        await g.Down(first.id, first.x, first.y);
        const until = Date.now() + (2 * group[0].upScore / 8) * 1000 + 1500;
        await Sleep((2 * group[0].upScore / 8) * 1000 * 0.8);
        while (Date.now() < until && (await g.Check(`expect hidden ${group[0].path}`)).length) await Sleep(30);
        await g.Up(first.id);
        break;
      }
      case 'swipe': {
        const dir = { down: [0, 1], up: [0, -1], left: [-1, 0], right: [1, 0] }[group[0].swipe || 'down'];
        await g.Down(first.id, first.x, first.y);
        for (const step of [8, 20, 36]) await g.Move(first.id, first.x + dir[0] * step, first.y + dir[1] * step);
        await Sleep(30);
        await g.Up(first.id);
        break;
      }
      case 'chord':
        await g.DownMany(points);
        await Sleep(50);
        await g.UpAll();
        break;
      case 'chord-apart':
        await Promise.all(points.map((p) => g.Down(p.id, p.x, p.y)));
        await Sleep(50);
        await g.UpAll();
        break;
      default:
        throw new Error(`no action ${action}`);
    }
  }
}
