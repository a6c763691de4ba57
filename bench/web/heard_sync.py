#!/usr/bin/env python3
"""Compares where the tap sounds land with the music's notes in the page's recorded buses.

The music bus is lined up with the song's own file (decoded with libsndfile) by
cross-correlation, which gives the context time at which the song's first frame was played;
each tap sound's onset in the effects bus (where it first rises from silence, less the attack of
tap.wav itself) is then a position in the song, compared with the note time of the nearest tile
of the scene. Prints the differences' median, 95th percentile and maximum, and the same less the
output's latency as the browser reported it: the tiles follow the music as it is heard, while a
tap sound starts where the music is being played, so in the played mix it lies that latency
after its note (and is heard that much after the note too, as every sound started by a touch).

  heard_sync.py RECORDINGS-DIR SONG.ogg SCENE.json TAP.wav
Needs numpy (python3-numpy).
"""
import ctypes
import json
import sys
import wave

import numpy as np


def ReadWav(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32)
        return data / 32768.0, w.getframerate()


def ReadSound(path):
    """Mono float samples and rate of any file libsndfile reads (Ogg Vorbis included)."""
    sf = ctypes.CDLL("libsndfile.so.1")

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                    ("channels", ctypes.c_int), ("format", ctypes.c_int),
                    ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    info = Info()
    sf.sf_open.restype = ctypes.c_void_p
    handle = sf.sf_open(path.encode(), 0x10, ctypes.byref(info))
    if not handle:
        sys.exit("cannot read " + path)
    buf = (ctypes.c_float * (info.frames * info.channels))()
    sf.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_readf_float(handle, buf, info.frames)
    sf.sf_close.argtypes = [ctypes.c_void_p]
    sf.sf_close(handle)
    data = np.frombuffer(buf, dtype=np.float32).reshape(-1, info.channels).mean(axis=1)
    return data, info.samplerate


def Resample(data, rate, to):
    if rate == to:
        return data
    t = np.arange(int(len(data) * to / rate)) * (rate / to)
    return np.interp(t, np.arange(len(data)), data).astype(np.float32)


def Onsets(data, rate, threshold, quiet_ms=40):
    """Sample indices where the signal rises above the threshold after quiet_ms below it."""
    loud = np.abs(data) > threshold
    out, last = [], -10**9
    quiet = int(rate * quiet_ms / 1000)
    for i in np.flatnonzero(loud):
        if i - last > quiet:
            out.append(i)
        last = i
    return out


def NoteTimes(scene_path):
    scene = json.load(open(scene_path))

    def find(objects, name):
        for o in objects:
            if o.get("name") == name:
                return o
            r = find(o.get("children", []), name)
            if r:
                return r
        return None

    tiles = find(scene["objects"], "Tiles")
    return sorted((t["position"][1] + 2.45) / 8 for t in tiles.get("children", []))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    folder, song_path, scene_path, tap_path = sys.argv[1:]
    starts = json.load(open(folder + "/starts.json"))
    music, rate = ReadWav(folder + "/music.wav")
    effects, erate = ReadWav(folder + "/effects.wav")
    song, srate = ReadSound(song_path)
    song = Resample(song, srate, rate)
    # Where the song's frame 0 is in the music bus: a coarse search on 1 ms envelopes over the
    # first 20 s, then the exact sample around it.
    block = rate // 1000
    span = min(len(song), 20 * rate)

    def envelope(x):
        n = len(x) // block
        return np.sqrt((x[: n * block].reshape(n, block) ** 2).mean(axis=1))

    es, em = envelope(song[:span]), envelope(music[: span + 30 * rate])
    scores = np.correlate(em - em.mean(), es - es.mean(), mode="valid")
    coarse = int(np.argmax(scores)) * block
    window = song[: 10 * rate]
    best, lag = -1e30, coarse
    for d in range(max(0, coarse - 2 * block), coarse + 2 * block + 1):
        seg = music[d : d + len(window)]
        if len(seg) < len(window):
            break
        v = float(np.dot(seg, window))
        if v > best:
            best, lag = v, d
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
