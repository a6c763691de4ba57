#!/usr/bin/env python3
"""Assembles the game's site from the WebAssembly build and the native build's assets.

The site holds the page (index.html, page.js), the program (tilefall.js, tilefall.wasm), its
data package (tilefall.data with the scenes, templates, pictures and fonts, and its loader
tilefall-data.js), the sounds as files of their own under assets/ (fetched when first played),
the index of their lengths, the service worker, the manifest and the icons. The program's files
get their content's hash in their names (kept a year by browsers); each compressible file gets
a gzip copy (and a brotli one where the brotli tool is installed) that the service sends to
browsers that take it. Written to a new folder that then replaces the old one, so a failed
build never leaves half a site.
"""
import argparse
import gzip
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import wave

SOUND_SUFFIXES = (".ogg", ".wav")
COMPRESSIBLE = (".html", ".js", ".wasm", ".data", ".json", ".webmanifest", ".css", ".svg", ".ttf")
FONTS = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf")


def Fail(message):
    print("web-site: " + message, file=sys.stderr)
    sys.exit(1)


def OggVorbisSeconds(path):
    """The length of an Ogg Vorbis file: the last page's granule position over the rate."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"\x01vorbis")
    if at < 0 or len(data) < at + 16:
        raise ValueError("not Ogg Vorbis")
    rate = struct.unpack_from("<I", data, at + 12)[0]
    last = data.rfind(b"OggS")
    if last < 0 or rate <= 0:
        raise ValueError("no Ogg pages")
    granule = struct.unpack_from("<q", data, last + 6)[0]
    return max(0.0, granule / rate)


def WavSeconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def ShortHash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:12]


def Hashed(folder, name):
    """Renames folder/name to name.<hash>.ext and returns the new name."""
    stem, ext = os.path.splitext(name)
    new = "%s.%s%s" % (stem, ShortHash(os.path.join(folder, name)), ext)
    os.replace(os.path.join(folder, name), os.path.join(folder, new))
    return new


def Compress(folder):
    brotli = shutil.which("brotli")
    for root, _, names in os.walk(folder):
        for name in names:
            if not name.endswith(COMPRESSIBLE):
                continue
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                raw = f.read()
            if len(raw) < 512:
                continue
            packed = gzip.compress(raw, 9, mtime=0)
            if len(packed) < len(raw):
                with open(path + ".gz", "wb") as f:
                    f.write(packed)
            if brotli:
                subprocess.run([brotli, "-q", "11", "-f", "-o", path + ".br", path], check=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--program", required=True, help="the build's tilefall (without .js/.wasm)")
    p.add_argument("--assets", required=True, help="the native build's assets folder")
    p.add_argument("--fonts", required=True, help="the folder with the DejaVu fonts")
    p.add_argument("--web", required=True, help="the page's sources (web/)")
    p.add_argument("--icons", required=True, help="the game's icons (packaging/icons)")
    p.add_argument("--out", required=True, help="the site folder to write")
    a = p.parse_args()

    for needed in (a.program + ".js", a.program + ".wasm"):
        if not os.path.isfile(needed):
            Fail("no %s: build the target tilefall-web first" % needed)
    scenes = os.path.join(a.assets, "scenes", "build.json")
    if not os.path.isfile(scenes):
        Fail("no %s: build the native assets first (cmake --build build)" % scenes)
    packager = None
    for candidate in ("/usr/share/emscripten/tools/file_packager.py",
                      os.path.join(os.path.dirname(shutil.which("emcc") or ""), "tools",
                                   "file_packager.py")):
        if os.path.isfile(candidate):
            packager = candidate
            break
    if not packager:
        Fail("Emscripten's file_packager.py not found (package emscripten)")

    out = os.path.abspath(a.out)
    work = out + ".new"
    stage = out + ".stage"
    for d in (work, stage):
        shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(work, "assets"))
    os.makedirs(os.path.join(stage, "assets"))
    os.makedirs(os.path.join(stage, "fonts"))

    # The sounds are files of the site; everything else of the assets goes in the package.
    lengths = {}
    for root, _, names in os.walk(a.assets):
        for name in sorted(names):
            src = os.path.join(root, name)
            rel = os.path.relpath(src, a.assets)
            if name.endswith(SOUND_SUFFIXES):
                try:
                    lengths[rel] = round(
                        OggVorbisSeconds(src) if name.endswith(".ogg") else WavSeconds(src), 6)
                except (ValueError, wave.Error, EOFError) as e:
                    Fail("%s: %s" % (src, e))
                dst = os.path.join(work, "assets", rel)
            else:
                dst = os.path.join(stage, "assets", rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(src, dst)
    with open(os.path.join(stage, "assets", "clips.json"), "w") as f:
        json.dump(lengths, f, sort_keys=True, indent=0)
    for font in FONTS:
        shutil.copyfile(os.path.join(a.fonts, font), os.path.join(stage, "fonts", font))

    env = dict(os.environ)
    env.setdefault("NODE_PATH", "/usr/share/nodejs")
    subprocess.run([sys.executable, packager, os.path.join(work, "tilefall.data"), "--preload",
                    os.path.join(stage, "assets") + "@/assets",
                    os.path.join(stage, "fonts") + "@/fonts",
                    "--js-output=" + os.path.join(work, "tilefall-data.js")],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    shutil.rmtree(stage)

    shutil.copyfile(a.program + ".js", os.path.join(work, "tilefall.js"))
    shutil.copyfile(a.program + ".wasm", os.path.join(work, "tilefall.wasm"))
    files = {
        "js": Hashed(work, "tilefall.js"),
        "wasm": Hashed(work, "tilefall.wasm"),
        "data": Hashed(work, "tilefall.data"),
        "dataJs": Hashed(work, "tilefall-data.js"),
    }
    shutil.copyfile(os.path.join(a.web, "js", "page.js"), os.path.join(work, "page.js"))
    shutil.copyfile(os.path.join(a.web, "manifest.webmanifest"),
                    os.path.join(work, "manifest.webmanifest"))
    os.makedirs(os.path.join(work, "icons"))
    for size in (256, 512):
        shutil.copyfile(os.path.join(a.icons, "tilefall-%d.png" % size),
                        os.path.join(work, "icons", "tilefall-%d.png" % size))

    with open(os.path.join(a.web, "index.html")) as f:
        page = f.read()
    marker = "/*TILEFALL_FILES*/"
    if marker not in page:
        Fail("web/index.html has no %s" % marker)
    page = page.replace(marker, "globalThis.TILEFALL_FILES = %s;" % json.dumps(files))
    with open(os.path.join(work, "index.html"), "w") as f:
        f.write(page)

    build = hashlib.sha256("".join(sorted(files.values())).encode()).hexdigest()[:12]
    # The effects are small and every song needs them: kept with the shell, so that a song played
    # before plays offline with its taps and failure sound too.
    effects = sorted("assets/" + rel for rel in lengths if rel.startswith("sounds/"))
    shell = ["./", "index.html", "page.js", "manifest.webmanifest", "icons/tilefall-256.png",
             "icons/tilefall-512.png"] + sorted(files.values()) + effects
    with open(os.path.join(a.web, "sw.js")) as f:
        worker = f.read()
    worker = worker.replace("__TILEFALL_BUILD__", build).replace(
        "/*TILEFALL_SHELL*/", ", ".join(json.dumps(s) for s in shell))
    with open(os.path.join(work, "sw.js"), "w") as f:
        f.write(worker)

    Compress(work)
    shutil.rmtree(out, ignore_errors=True)
    os.replace(work, out)
    total = sum(os.path.getsize(os.path.join(r, n)) for r, _, ns in os.walk(out) for n in ns)
    print("web-site: %s (%d sounds, %.1f MB with the compressed copies)" %
          (out, len(lengths), total / 1e6))


if __name__ == "__main__":
    main()
