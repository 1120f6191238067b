#!/usr/bin/env python3
"""Writes bench/cmd/qmread.order: the functions the command-line reader runs on a small file.

The linker places the functions it lists together, in its order (bench/CMakeLists.txt), so that a
process faults in a few windows of code at its first calls instead of one for nearly each call.
The list is what valgrind's callgrind records of the reader's start and of its commands on a camera
picture: starting with no file, the quarter turn, flip and cut, decoding at 1/1 and 1/8, reading
the picture and its parameters; then of the last frame of a small GIF animation made by ffmpeg.
Each command's new functions follow the ones before, so the start comes first. Only functions defined in the program are kept. Of the C library's routines made for
several processors (memcpy's for AVX2, for AVX-512 ...), valgrind's processor is given one; all of
them are listed with it, for the processor the program runs on picks its own.

    scripts/order-qmread.py [build/release/bench/qmread]

Run it again when the start or those commands change much: a function missing from the list only
lands where the linker would put it anyway, and a name the program no longer has is skipped.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "bench", "cmd", "qmread.order")
PICTURE = os.path.join(ROOT, "..", "shared", "fixtures", "images", "jpeg", "camera", "Canon_40D.jpg")

# A C library routine made for one kind of processor: __memcpy_avx_unaligned_erms, __strlen_evex ...
PROCESSOR_VARIANT = re.compile(r"^(__\w+?)_(?:sse2|ssse3|sse4_1|sse4_2|avx|avx2|avx512|evex|erms)(?:_\w+)?$")

HEADER = """\
# The functions the command-line reader runs at start and on a small file, in the order the linker
# places them (bench/CMakeLists.txt). Written by scripts/order-qmread.py; run it again rather than
# editing this file.
"""


def defined_functions(binary):
    out = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwWi":
            names.add(parts[2])
    return names


def functions_run(binary, args, folder):
    out_file = os.path.join(folder, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                    "--callgrind-out-file=" + out_file, binary] + args,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    seen = []
    with open(out_file) as f:
        for line in f:
            m = re.match(r"c?fn=(.+)$", line.rstrip("\n"))
            if m:
                seen.append(m.group(1))
    os.remove(out_file)
    return seen


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "bench", "qmread")
    if not os.path.isfile(PICTURE):
        sys.exit("the camera sample picture is missing: " + PICTURE)
    defined = defined_functions(binary)
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out")
        # A small animation as ffmpeg writes GIFs (frames after the first cut to what changed).
        animation = os.path.join(folder, "anim.gif")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                        "-t", "0.5", animation], check=True)
        commands = [
            ["load"],
            ["transform", "rotate90", PICTURE, out + ".jpg"],
            ["transform", "flip", PICTURE, out + ".jpg"],
            ["transform", "crop=50x40+3+5", PICTURE, out + ".jpg"],
            ["jpeg", "8", PICTURE, out + ".ppm"],
            ["jpeg", "1", PICTURE, out + ".ppm"],
            ["load", PICTURE],
            ["params", PICTURE],
            ["frame", animation, "4", out + ".pam"],
        ]
        variants = {}
        for name in sorted(defined):
            m = PROCESSOR_VARIANT.match(name)
            if m:
                variants.setdefault(m.group(1), []).append(name)
        order, listed = [], set()
        for args in commands:
            for name in functions_run(binary, args, folder):
                m = PROCESSOR_VARIANT.match(name)
                for each in variants.get(m.group(1), []) if m else [name]:
                    if each in defined and each not in listed:
                        listed.add(each)
                        order.append(each)
    with open(OUTPUT, "w") as f:
        f.write(HEADER)
        for name in order:
            f.write(name + "\n")
    print(f"{OUTPUT}: {len(order)} functions")


if __name__ == "__main__":
    main()
