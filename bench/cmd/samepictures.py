#!/usr/bin/env python3
"""Checks that two builds of `qmread` give the same pictures: every JPEG and TIFF of the fixtures
(shared/fixtures/images and shared/fixtures/repro beside the
checkout or its parent), and Deflate TIFFs made at start in the
layouts the Deflate reader takes (strips of a few rows and one strip for the page, the predictor,
grey, 16-bit, separate planes, tiles, a cut strip and a damaged one).

    bench/cmd/samepictures.py --base OLD/qmread [--ours build/release/bench/qmread]

JPEGs: `qmread jpeg N IN OUT.ppm` at 1/1, 1/2, 1/4 and 1/8, and the lossless quarter turn and
cut (`qmread transform rotate90|crop=200x150+21+13 IN OUT`); every file also through
`qmread frame IN K OUT` for each of its pages (up to 8): the output's bytes, or the refusal's
text, must be equal on both sides. Prints the digests' count and every difference; exits 1 on one.
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED = next((p for p in (os.path.join(ROOT, "..", "shared"), os.path.join(ROOT, "..", "..", "shared"))
               if os.path.isdir(p)), os.path.join(ROOT, "..", "shared"))
FIXTURES = [os.path.join(SHARED, "fixtures", d) for d in ("images", "repro")]
KINDS = (".jpg", ".jpeg", ".jpe", ".tif", ".tiff")


def run(argv, out):
    """The output's digest, or the refusal's text."""
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=120)
    if p.returncode == 0 and os.path.exists(out):
        with open(out, "rb") as f:
            return "sha256 " + hashlib.sha256(f.read()).hexdigest()
    return f"exit {p.returncode}: " + p.stderr.replace(out, "OUT").strip()


def made_tiffs(folder):
    src = os.path.join(folder, "src.png")
    subprocess.run(["convert", "-size", "301x203", "-seed", "3", "plasma:fractal", "-depth", "8", src], check=True)
    variants = {
        "strips": ["-compress", "zip"],
        "onestrip": ["-compress", "zip", "-define", "tiff:rows-per-strip=203"],
        "predictor": ["-compress", "zip", "-define", "tiff:predictor=2"],
        "grey": ["-colorspace", "gray", "-compress", "zip"],
        "sixteen": ["-depth", "16", "-compress", "zip", "-define", "tiff:predictor=2"],
        "planes": ["-compress", "zip", "-interlace", "plane"],
        "tiles": ["-compress", "zip", "-define", "tiff:tile-geometry=64x64"],
        "alpha": ["-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel", "-compress", "zip"],
    }
    files = []
    for name, options in variants.items():
        path = os.path.join(folder, f"deflate-{name}.tif")
        subprocess.run(["convert", src] + options + [path], check=True)
        files.append(path)
    # A cut file and one with noise in its middle.
    with open(files[0], "rb") as f:
        data = bytearray(f.read())
    cut = os.path.join(folder, "deflate-cut.tif")
    with open(cut, "wb") as f:  # the directory stays: ImageMagick writes it first
        f.write(data[: len(data) * 2 // 3])
    for k in range(len(data) // 2, len(data) // 2 + 40):
        data[k] ^= 0x5A
    noisy = os.path.join(folder, "deflate-noisy.tif")
    with open(noisy, "wb") as f:
        f.write(data)
    return files + [cut, noisy]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base", required=True)
    parser.add_argument("--ours", default=os.path.join(ROOT, "build", "release", "bench", "qmread"))
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="samepictures-", dir="/dev/shm")
    files = []
    for top in FIXTURES:
        for d, _, names in os.walk(top):
            files += [os.path.join(d, n) for n in names if n.lower().endswith(KINDS)]
    files = sorted(files) + made_tiffs(folder)
    compared = differ = 0
    for path in files:
        jpeg = path.lower().endswith((".jpg", ".jpeg", ".jpe"))
        jobs = []
        if jpeg:
            jobs += [(["jpeg", str(n), path], ".ppm") for n in (1, 2, 4, 8)]
            jobs += [(["transform", t, path], ".jpg") for t in ("rotate90", "crop=200x150+21+13")]
        jobs += [(["frame", path, str(k)], ".pnm") for k in range(8)]
        for job, ext in jobs:
            results = []
            for prog in (args.base, args.ours):
                out = os.path.join(folder, "out" + ext)
                argv = [prog] + job + [out]
                results.append(run(argv, out))
            compared += 1
            if results[0] != results[1]:
                differ += 1
                print(f"DIFFERENT {' '.join(job)}\n  base: {results[0]}\n  ours: {results[1]}")
            if job[0] == "frame" and "holds" in results[0]:
                break  # no further pages
    print(f"{len(files)} files, {compared} pictures or refusals compared, {differ} different")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
