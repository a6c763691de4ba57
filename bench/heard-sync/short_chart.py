#!/usr/bin/python3
"""Writes the chart of a song scene's first SECONDS: its tiles up to then, as they are (note time,
lane, kind, hold score, swipe directions), the last tap among them ending the game. tilefall-chart
makes it a scene on the song's own music, so a short run plays real tiles on real music.

  short_chart.py SCENE.json SECONDS CHART.json
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_audio import SceneTiles  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    scene, seconds, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    tiles = [t for t in SceneTiles(scene) if t["time"] <= seconds]
    taps = [i for i, t in enumerate(tiles) if t["kind"] == "tap"]
    if not taps:
        sys.exit(f"{scene}: no tap tile in the first {seconds} s")
    # Up to the last tap; a chord's other tiles at its moment are left out with what follows.
    end = taps[-1]
    notes = []
    for t in tiles[: end + 1]:
        d = t["detector"]
        note = {"time": round(t["time"], 4), "lane": t["lane"], "kind": t["kind"]}
        if t["kind"] == "hold":
            note["upScore"] = d["UpScore"]
        elif t["kind"] == "swipe":
            note["directions"] = [name for name, field in
                                  (("left", "IsLeftSwipe"), ("right", "IsRightSwipe"),
                                   ("up", "IsUpSwipe"), ("down", "IsDownSwipe")) if d.get(field)]
        notes.append(note)
    notes[-1]["last"] = notes[-1]["final"] = True
    title = f"{os.path.basename(scene).removesuffix('.json')}, the first {seconds:g} s"
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"title": title, "notes": notes}, f, indent=1)
    print(f"{out}: {len(notes)} tiles ({sum(n['kind'] == 'tap' for n in notes)} taps) up to "
          f"{notes[-1]['time']:.2f} s")


if __name__ == "__main__":
    main()
