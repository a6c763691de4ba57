#!/usr/bin/env python3
"""Compares where the tap sounds land with the music's notes in the page's recorded buses.

The music bus is lined up with the song's own file (decoded with libsndfile) by cross-correlation
(bench/heard-sync/sync_audio.py, shared with the window's measurement), which gives the context
time at which the song's first frame was played; each tap sound's onset in the effects bus (where
it first rises from silence, less the attack of tap.wav itself) is then a position in the song,
compared with the note time of the nearest tile of the scene. Prints the differences' median,
95th percentile and maximum, and the same less the output's latency as the browser reported it:
the tiles follow the music as it is heard, while a tap sound starts where the music is being
played, so in the played mix it lies that latency after its note (and is heard that much after
the note too, as every sound started by a touch).

  heard_sync.py RECORDINGS-DIR SONG.ogg SCENE.json TAP.wav
Needs numpy (python3-numpy) and libsndfile.
"""
import json
import os
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "heard-sync"))
from sync_audio import LocateSong, NoteTimes, Onsets, ReadSound, Resample  # noqa: E402


def ReadWav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32)
        return data / 32768.0, w.getframerate()


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    folder, song_path, scene_path, tap_path = sys.argv[1:]
    starts = json.load(open(folder + "/starts.json"))
    music, rate = ReadWav(folder + "/music.wav")
    effects, erate = ReadWav(folder + "/effects.wav")
    song, srate = ReadSound(song_path)
    song = Resample(song, srate, rate)
    # Where the song's frame 0 is in the music bus, within its first 30 s.
    lag, _ = LocateSong(music, song, rate, search_seconds=30)
    song_start = starts["music"] + lag / rate  # context time of the song's frame 0

    tap, trate = ReadSound(tap_path)
    tap_onsets = Onsets(tap, trate, 0.02)
    attack = tap_onsets[0] / trate if tap_onsets else 0.0
    notes = np.array(NoteTimes(scene_path))
    diffs = []
    for i in Onsets(effects, erate, 0.02):
        heard = starts["effects"] + i / erate - attack - song_start  # position in the song
        j = int(np.argmin(np.abs(notes - heard)))
        diffs.append((heard - notes[j]) * 1000)
    latency = starts.get("latency", 0.0) * 1000
    print("blocks lost by the recorder: music %.3f s, effects %.3f s"
          % (starts.get("musicLost", 0.0), starts.get("effectsLost", 0.0)))
    print("song frame 0 at context time %.4f s (lag %d samples at %d Hz); output latency %.1f ms"
          % (song_start, lag, rate, latency))
    for label, values in (("tap - note", np.array(diffs)),
                          ("tap - note - latency", np.array(diffs) - latency)):
        d = np.abs(values)
        print("%d tap sounds: |%s| median %.1f ms, p95 %.1f ms, max %.1f ms; mean signed %.1f ms"
              % (len(d), label, np.median(d), np.percentile(d, 95), d.max(), float(np.mean(values))))


if __name__ == "__main__":
    main()
