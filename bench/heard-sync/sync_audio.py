"""What the heard-sync measurements share: sound files, the song scene's tiles, the song's place in
a recording, and the figures.

Used by heard_sync_window.py (the window's mixed output) and bench/web/heard_sync.py (the page's
recorded buses). Needs numpy (python3-numpy) and libsndfile (libsndfile1).
"""
import ctypes
import json
import sys

import numpy as np

# A tile's origin starts at y = PERFECT_LINE + FALL_SPEED * t (tools/chart): t is its note time.
PERFECT_LINE = -2.45
FALL_SPEED = 8.0


def ReadSound(path, mono=True):
    """Float samples and rate of any file libsndfile reads (Ogg Vorbis, float WAV included):
    mono (the channels' mean) or frames x channels."""
    sf = ctypes.CDLL("libsndfile.so.1")

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                    ("channels", ctypes.c_int), ("format", ctypes.c_int),
                    ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    info = Info()
    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
    handle = sf.sf_open(path.encode(), 0x10, ctypes.byref(info))
    if not handle:
        sys.exit("cannot read " + path)
    buf = (ctypes.c_float * (info.frames * info.channels))()
    sf.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_readf_float.restype = ctypes.c_int64
    got = sf.sf_readf_float(handle, buf, info.frames)
    sf.sf_close.argtypes = [ctypes.c_void_p]
    sf.sf_close(handle)
    data = np.frombuffer(buf, dtype=np.float32).reshape(-1, info.channels)[:got]
    return (data.mean(axis=1) if mono else data.copy()), info.samplerate


def WriteWav(path, data, rate):
    """16-bit mono WAV of float samples (for tools that read only plain WAV files)."""
    import wave

    pcm = (np.clip(data, -1, 1) * 32767).astype("<i2").tobytes()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)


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


def _Find(objects, name):
    for o in objects:
        if o.get("name") == name:
            return o
        r = _Find(o.get("children", []), name)
        if r:
            return r
    return None


def SceneClip(scene_path, name):
    """The clip (a path in the assets) of the AudioSource of the scene's object NAME."""
    scene = json.load(open(scene_path, encoding="utf-8"))
    for c in (_Find(scene["objects"], name) or {}).get("components", []):
        if c.get("type") == "AudioSource" and c.get("clip"):
            return c["clip"]
    sys.exit(f"{scene_path}: no AudioSource with a clip on {name}")


def SceneTiles(scene_path):
    """The tiles of a song scene in note order: dicts with time (s), lane (0-3), kind ("tap",
    "hold", "swipe"), the tile's OverlapDetector fields (detector)."""
    scene = json.load(open(scene_path, encoding="utf-8"))

    def detector(o):
        for c in o.get("components", []):
            if c.get("type") == "OverlapDetector":
                return c
        return None

    tiles = _Find(scene["objects"], "Tiles")
    if not tiles:
        sys.exit(scene_path + ": no object Tiles (not a song scene)")
    out = []
    for t in tiles.get("children", []):
        x, y = t["position"][0], t["position"][1]
        # A swipe's falling face has no tag; its child takes the touch.
        kind, d = {"TapTile": "tap", "HoldTile": "hold"}.get(t.get("tag")), detector(t)
        for child in t.get("children", []):
            if child.get("tag") == "SwipeTile":
                kind, d = "swipe", detector(child)
        if kind is None or d is None:
            continue
        out.append({"time": (y - PERFECT_LINE) / FALL_SPEED, "lane": int(round((x + 3) / 2)),
                    "kind": kind, "detector": d})
    out.sort(key=lambda t: t["time"])
    return out


def NoteTimes(scene_path):
    return [t["time"] for t in SceneTiles(scene_path)]


def Correlate(long, short):
    """Dot products of short with long at every lag where it fits (FFT)."""
    n = 1 << int(np.ceil(np.log2(len(long) + len(short))))
    spectrum = np.fft.rfft(long, n) * np.conj(np.fft.rfft(short, n))
    return np.fft.irfft(spectrum, n)[: len(long) - len(short) + 1]


def LocateSong(recording, song, rate, search_seconds, window_seconds=20.0):
    """Where the song's frame 0 lies in a mono recording at the same rate: the lag (a sample
    index, at most search_seconds in) whose waveform correlates best with the song's first
    window_seconds; and the normalised correlation there (1: the same waveform)."""
    window = song[: int(window_seconds * rate)]
    span = recording[: int(search_seconds * rate) + len(window)]
    if len(span) < len(window) or not np.any(window):
        return None, 0.0
    scores = Correlate(span, window)
    lag = int(np.argmax(scores))
    energy = float(np.dot(span[lag: lag + len(window)], span[lag: lag + len(window)]))
    rho = float(scores[lag]) / max(1e-12, np.sqrt(energy * float(np.dot(window, window))))
    return lag, rho


def LocalLags(recording, song, rate, lag, step_seconds=5.0, slack_ms=100.0, min_rho=0.2):
    """The song's lag in the recording window by window (step_seconds of the song each, searched
    slack_ms either side of lag): a list of (first song frame, frames, lag or None where the
    window is silent or does not correlate)."""
    step, slack = int(step_seconds * rate), int(slack_ms * rate / 1000)
    out = []
    for first in range(0, len(song), step):
        part = song[first: first + step]
        begin = max(0, lag + first - slack)  # the recording's start or end may cut the search
        seg = recording[begin: lag + first + len(part) + slack]
        if len(seg) < len(part) or float(np.dot(part, part)) < 1e-6:
            out.append((first, len(part), None))
            continue
        scores = Correlate(seg, part)
        k = int(np.argmax(scores))
        energy = float(np.dot(seg[k: k + len(part)], seg[k: k + len(part)]))
        rho = float(scores[k]) / max(1e-12, np.sqrt(energy * float(np.dot(part, part))))
        out.append((first, len(part), begin + k - first if rho >= min_rho else None))
    return out


def LagAt(windows, frame, lag):
    """The lag of the window of LocalLags that holds the song's frame, or of the nearest window
    with one (lag when none has)."""
    found = [(abs(f + n // 2 - frame) if not f <= frame < f + n else -1, l)
             for f, n, l in windows if l is not None]
    return min(found)[1] if found else lag


def Summary(offsets_ms, times_s):
    """The figures of signed offsets (ms) at their note times (s): count, p50/p95/max of |offset|,
    the mean, p5 and p95 of the signed offsets, the spread (p95 - p5 of the signed offsets), the
    trend (least-squares slope over the note time, ms per minute) and its standard error."""
    v = np.asarray(offsets_ms, dtype=float)
    t = np.asarray(times_s, dtype=float)
    if len(v) == 0:
        return {"count": 0}
    a = np.abs(v)
    trend, trend_se = 0.0, float("inf")
    if len(v) >= 3 and np.ptp(t) > 0:
        minutes = t / 60.0
        slope, intercept = np.polyfit(minutes, v, 1)
        scatter = np.sum((v - (slope * minutes + intercept)) ** 2) / (len(v) - 2)
        trend = float(slope)
        trend_se = float(np.sqrt(scatter / np.sum((minutes - minutes.mean()) ** 2)))
    p5, p95 = np.percentile(v, 5), np.percentile(v, 95)
    return {"count": int(len(v)), "p50": float(np.median(a)), "p95": float(np.percentile(a, 95)),
            "max": float(a.max()), "mean": float(v.mean()), "p5_signed": float(p5),
            "p95_signed": float(p95), "spread": float(p95 - p5), "trend": trend,
            "trend_se": trend_se}
