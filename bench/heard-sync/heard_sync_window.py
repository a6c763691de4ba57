#!/usr/bin/python3
"""Where the tap sounds lie on the music in the window's mixed output (OpenAL Soft's wave file).

The song's own file is found in the recording by cross-correlating the waveforms, window by window
along the song (the music must run on without a gap); its gains are fitted and it is subtracted.
In what is left, each tap sound's start is where the tap clip itself correlates best (its frame 0,
to the sample). Each tap tile's note time, put on the music's timeline in the recording (where the
song's frame 0 lies there, plus the note time), is compared with the tap sound nearest to it.
What is left after taking out the music and the tap sounds found tells whether the recording is
what the measurement takes it for.

Prints the count, p50, p95 and max of |tap - note|, the trend (the least-squares slope of the
signed offset over the note time, ms per minute, with its standard error) and the spread (p95 - p5
of the signed offsets). Fails (exit 1) when the spread is over its limit, when the trend is over
its limit by more than four times its standard error (a tap sound starts in the frame after its
touch, so the offsets scatter over a frame, which alone moves the slope by a few ms per minute
over a short stretch; and on a loaded machine the song clock may settle by a few ms in the first
half minute, a step that a straight line takes for a slope), when fewer than --min-found of the tap sounds were found, when more than --max-extra
of the sounds found belong to no tap tile, or when the recording is not the music and tap sounds.

  heard_sync_window.py MIX.wav SCENE.json ASSETS-DIR [--offsets FILE] [--residual FILE]
                       [--cross-check] [--max-trend MS_PER_MIN] [--max-spread MS]
The music and the tap sound are the clips of the scene's GameMusic and TapSound in ASSETS-DIR.
Needs numpy (python3-numpy), libsndfile; --cross-check also aubioonset (aubio-tools).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_audio import (Correlate, LagAt, LocalLags, LocateSong, ReadSound,  # noqa: E402
                        SceneClip, SceneTiles, Summary, WriteWav)

# Tap tiles closer than this make one sound: a chord is played in one frame.
CHORD_S = 0.010
# A sound this far from every tap tile's note, less the sounds' typical offset, belongs to none
# (tiles are 90 ms apart at least).
MATCH_S = 0.045
# At most one tap sound starts in this much time: a peak's neighbours are its own echoes.
PEAK_GAP_S = 0.040


def Peaks(score, gap, floor):
    """Sample indices of the largest values above floor, each the largest within gap of itself."""
    candidates = np.flatnonzero(score > floor)
    order = candidates[np.argsort(-score[candidates], kind="stable")]
    taken = np.zeros(len(score), dtype=bool)
    out = []
    for k in order:
        if not taken[k]:
            out.append(k)
            taken[max(0, k - gap): k + gap + 1] = True
    return np.sort(np.array(out, dtype=np.int64))


def Aligned(song, windows, frames):
    """The song laid into a recording of `frames` frames at the lags of LocalLags' windows."""
    aligned = np.zeros((frames, song.shape[1]), np.float32)
    for f, n, l in windows:
        if l is not None:
            begin, end = max(0, l + f), min(frames, l + f + n)
            if end > begin:
                aligned[begin:end] = song[f + begin - (l + f): f + end - (l + f)]
    return aligned


def Decompose(mix, aligned, tap, rate, expected, found=()):
    """The music's gains (least squares, away from the tap sounds found before: the tap's tone
    correlates a little with the music), what is left without the music (mono), the tap clip's
    matched filter on that (at a tap sound's frame 0: its gain), the tap sounds found (the peaks
    over half the typical one of the expected count) and their sum."""
    used = np.any(aligned != 0, axis=1)
    for k in found:
        used[k: k + len(tap)] = False
    gains = np.linalg.lstsq(aligned[used].astype(np.float64), mix[used].astype(np.float64),
                            rcond=None)[0].astype(np.float32)
    music = aligned @ gains
    residual = (mix - music).mean(axis=1)
    score = Correlate(np.concatenate([residual, np.zeros(len(tap), np.float32)]), tap)
    score /= float(np.dot(tap, tap))
    peaks = Peaks(score, int(PEAK_GAP_S * rate), floor=0.005)
    typical = float(np.median(np.sort(score[peaks])[::-1][: max(1, expected)])) if len(peaks) else 0
    found = peaks[score[peaks] > 0.5 * typical] if typical > 0 else peaks[:0]
    taps = np.zeros_like(residual)
    for k in found:
        n = min(len(tap), len(taps) - k)
        taps[k: k + n] += score[k] * tap[:n]
    return {"gains": gains, "music": music.mean(axis=1), "residual": residual, "score": score,
            "found": found, "typical": typical, "taps": taps}


def MusicEnd(without_taps, music, block):
    """The first sample of the block from which on the recording no longer holds the music (the
    music's own energy is left over when it is subtracted), or None while it plays to its end."""
    n = len(music) // block
    if n == 0:
        return None
    left = ((without_taps[: n * block] - music[: n * block]) ** 2).reshape(n, block).sum(axis=1)
    own = (music[: n * block] ** 2).reshape(n, block).sum(axis=1)
    sounding = own > 1e-7
    gone = (left > 0.5 * own) | ~sounding
    # The last block that still fits the music; the end is after it.
    fits = np.flatnonzero(~gone)
    if len(fits) == 0:
        return None
    end = (int(fits[-1]) + 1) * block
    return end if np.any(sounding[fits[-1] + 1:]) else None


def AubioOnsets(samples, rate):
    """aubio's onsets (sample indices) in mono samples, or None without aubioonset."""
    tool = shutil.which("aubioonset")
    if not tool:
        return None
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "part.wav")
        WriteWav(path, samples, rate)
        out = subprocess.run([tool, "-i", path, "-O", "hfc", "-B", "512", "-H", "64", "-t", "0.3",
                              "-M", "0.05"], capture_output=True, text=True, check=True).stdout
    return np.array([float(x) for x in out.split()]) * rate


def Nearest(onsets, at, within):
    """Per moment of at, the signed distance to the nearest onset when it is within `within`."""
    if len(onsets) == 0:
        return np.array([])
    out = []
    for k in at:
        j = int(np.argmin(np.abs(onsets - k)))
        if abs(onsets[j] - k) < within:
            out.append(onsets[j] - k)
    return np.array(out)


def Describe(d_ms):
    return (f"median {np.median(d_ms):+.2f} ms, p5 {np.percentile(d_ms, 5):+.2f}, "
            f"p95 {np.percentile(d_ms, 95):+.2f}, max |.| {np.abs(d_ms).max():.2f} ms")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("mix")
    p.add_argument("scene")
    p.add_argument("assets")
    p.add_argument("--offsets", help="write note time, tap time and offset per tap here")
    p.add_argument("--residual", help="write what is left without the music here (WAV)")
    p.add_argument("--cross-check", action="store_true",
                   help="compare the tap sounds' starts with aubio's onsets in the residual")
    p.add_argument("--max-trend", type=float, default=2.0, help="ms per minute (default 2)")
    p.add_argument("--max-spread", type=float, default=1000 / 60, help="ms (default one frame)")
    p.add_argument("--min-found", type=float, default=0.95,
                   help="share of the tap sounds that must be found (default 0.95)")
    p.add_argument("--max-extra", type=float, default=0.05,
                   help="share of the sounds found that may belong to no tap tile (default 0.05)")
    a = p.parse_args()

    mix, rate = ReadSound(a.mix, mono=False)
    song, srate = ReadSound(os.path.join(a.assets, SceneClip(a.scene, "GameMusic")), mono=False)
    tap, trate = ReadSound(os.path.join(a.assets, SceneClip(a.scene, "TapSound")))
    failures = []
    if srate != rate or trate != rate or mix.shape[1] != song.shape[1]:
        # Resampled by the mixer, the sounds are no longer copies of their files.
        sys.exit(f"the recording ({rate} Hz, {mix.shape[1]} channels) must have the song's rate "
                 f"and channels ({srate} Hz, {song.shape[1]}) and the tap's rate ({trate} Hz)")
    mono, song_mono = mix.mean(axis=1), song.mean(axis=1)

    lag, rho = LocateSong(mono, song_mono, rate, search_seconds=min(60.0, len(mono) / rate))
    if lag is None:
        sys.exit("the recording is shorter than the song's first window: no music to find")
    tiles = [t for t in SceneTiles(a.scene) if t["kind"] == "tap"]
    notes = []  # the tap sounds' note times in the song (s)
    for t in tiles:
        if not notes or t["time"] - notes[-1] > CHORD_S:
            notes.append(t["time"])
    notes = np.array(notes)

    # The song's lag window by window, first in the recording as it is, then once more with the
    # tap sounds found taken out (they are louder than the music and can pull a quiet window's
    # peak a sample off); the gains and tap sounds each time from the song laid in at those lags.
    def Separate(windows):
        aligned = Aligned(song, windows, len(mix))
        parts = Decompose(mix, aligned, tap, rate, len(notes))
        return aligned, Decompose(mix, aligned, tap, rate, len(notes), parts["found"])

    windows = LocalLags(mono, song_mono, rate, lag)
    aligned, parts = Separate(windows)
    windows = LocalLags(mono - parts["taps"], song_mono, rate, lag)
    aligned, parts = Separate(windows)
    # The game stops the music at the last tile: past that the file holds none of it.
    end = MusicEnd(mono - parts["taps"], parts["music"], int(0.005 * rate))
    if end is not None:
        aligned[end:] = 0
        parts = Decompose(mix, aligned, tap, rate, len(notes), parts["found"])
    gains, residual, found, typical, model = (
        parts["gains"], parts["residual"], parts["found"], parts["typical"], parts["taps"])
    played = [(f, n, l) for f, n, l in windows if l is not None]
    moved = [(f, l - lag) for f, n, l in played if l != lag]
    print(f"music: the song's frame 0 at {lag / rate:.4f} s of the recording (sample {lag}, "
          f"{rate} Hz), correlation {rho:.2f}; {len(played)} windows of 5 s found at it"
          + (f", {len(moved)} elsewhere" if moved else " (no gap)"))
    for f, d in moved:
        print(f"  the music at {f / rate:.0f} s of the song is {d / rate * 1000:+.2f} ms off")
    if moved:
        failures.append("the music did not run on without a gap")

    # Each note on the music's timeline in the recording (by the lag of the music around it), in
    # recording samples; each sound belongs to the note nearest to it less the sounds' typical
    # offset (first taken from the nearest notes), within MATCH_S; a note keeps its nearest sound.
    marks = np.array([t * rate + LagAt(windows, int(t * rate), lag) for t in notes])
    shift = 0.0
    if len(marks) and len(found):
        shift = float(np.median([k - marks[np.argmin(np.abs(marks - k))] for k in found]))
    matched = {}
    extra = 0
    for k in found:
        j = int(np.argmin(np.abs(marks - (k - shift)))) if len(marks) else -1
        if j < 0 or abs(k - shift - marks[j]) > MATCH_S * rate:
            extra += 1
        elif j not in matched or abs(k - shift - marks[j]) < abs(matched[j] - shift - marks[j]):
            if j in matched:
                extra += 1
            matched[j] = k
    order = sorted(matched)
    offsets = np.array([(matched[j] - marks[j]) / rate * 1000 for j in order])
    times = np.array([notes[j] for j in order])

    # What neither the music nor the tap sounds found explain.
    used = np.flatnonzero(np.any(aligned != 0, axis=1))
    span = slice(int(used[0]), int(used[-1]) + len(tap)) if len(used) else slice(0, 0)
    left = float(np.sum((residual[span] - model[span]) ** 2))
    total = float(np.sum(mono[span] ** 2))
    left_db = 10 * np.log10(max(left, 1e-12) / max(total, 1e-12))
    print(f"the music's gains {', '.join(f'{g:.3f}' for g in np.diag(gains))}; the tap sounds' "
          f"gain {typical:.3f}; left unexplained: {left_db:.1f} dB of the recording")
    if left_db > -20:
        failures.append(f"the recording is not the music and the tap sounds ({left_db:.1f} dB "
                        "left unexplained)")

    print(f"tap sounds: {len(notes)} tap tiles' moments, {len(matched)} found on them, "
          f"{len(notes) - len(matched)} missing, {extra} elsewhere")
    if len(matched) < a.min_found * len(notes) or len(matched) < 10:
        failures.append(f"too few tap sounds found ({len(matched)} of {len(notes)})")
    if extra > a.max_extra * max(1, len(found)):
        failures.append(f"{extra} sounds found belong to no tap tile")

    s = Summary(offsets, times)
    if s["count"]:
        print(f"tap - note: count {s['count']}, |offset| p50 {s['p50']:.1f} ms, "
              f"p95 {s['p95']:.1f} ms, max {s['max']:.1f} ms; signed: mean {s['mean']:+.1f} ms, "
              f"p5 {s['p5_signed']:+.1f} ms, p95 {s['p95_signed']:+.1f} ms")
        print(f"trend: {s['trend']:+.2f} ms/min, standard error {s['trend_se']:.2f} (least-squares "
              f"slope of the signed offset over the note time; limit {a.max_trend:g})")
        print(f"spread: {s['spread']:.1f} ms (p95 - p5 of the signed offsets; limit "
              f"{a.max_spread:.1f})")
        # A trend counts when the offsets' scatter cannot have made it.
        if abs(s["trend"]) - 4 * s["trend_se"] > a.max_trend:
            failures.append(f"trend {s['trend']:+.2f} ms/min is over {a.max_trend:g} by more than "
                            f"four standard errors")
        if s["spread"] > a.max_spread:
            failures.append(f"spread {s['spread']:.1f} ms is over {a.max_spread:.1f}")

    if a.offsets:
        with open(a.offsets, "w", encoding="utf-8") as f:
            f.write("# note-s tap-s offset-ms (seconds of the song)\n")
            for j, d in zip(order, offsets):
                f.write(f"{notes[j]:.5f} {notes[j] + d / 1000:.5f} {d:.2f}\n")
    if a.residual:
        WriteWav(a.residual, residual, rate)
    if a.cross_check:
        # aubio on the tap sounds alone (the music taken out) against their starts found here,
        # and on the music alone (the tap sounds taken out) against the tap tiles' notes.
        starts = np.array([matched[j] for j in order])
        onsets = AubioOnsets(residual, rate)
        if onsets is None:
            print("cross-check: aubioonset not found (aubio-tools)")
        else:
            d = Nearest(onsets, starts, 0.030 * rate) / rate * 1000
            print(f"cross-check: aubio finds {len(onsets)} onsets in the recording less the music, "
                  f"{len(d)} within 30 ms of the {len(starts)} tap sounds' starts; aubio - here: "
                  + (Describe(d) if len(d) else "-"))
            music_onsets = AubioOnsets(mono - model, rate)
            d = Nearest(music_onsets, marks, MATCH_S * rate) / rate * 1000
            print(f"cross-check: aubio finds {len(music_onsets)} onsets in the recording less the "
                  f"tap sounds, {len(d)} within {MATCH_S * 1000:.0f} ms of the {len(notes)} tap "
                  f"tiles' notes; onset - note: " + (Describe(d) if len(d) else "-"))

    if failures:
        print("FAILED: " + "; ".join(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
