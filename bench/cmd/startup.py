#!/usr/bin/env python3
"""Times the start of the command-line reader in both links against the peer tools.

    bench/cmd/startup.py [--build build/release] [--rounds 101] [--file-rounds 11] [--cpu N]
                         [--ours NAME=PATH ...]

Our programs are `qmread` (static) and `qmread-dynamic` (the same commands linked as an ordinary
program), both from the build folder; --ours adds another (a trial link, say). Three pairs, each
as whole processes started directly (no shell), our programs and the peer in turn inside every
round, the order turned by one each round so that no side always follows the same one:
  start   `qmread load` with no file          against `djpeg -outfile /dev/null EMPTY` (an empty file)
  tiny    `qmread jpeg 1 TINY OUT.ppm`         against `djpeg -pnm -dct int -outfile OUT.ppm TINY`
          (TINY an 8 x 8 JPEG written with ImageMagick)
  camera  100 processes `qmread transform rotate90 IN OUT`, one per file, against 100
          `jpegtran -copy all -rotate 90 -outfile OUT IN` (the camera samples in
          ../shared/fixtures/images/jpeg/camera, cycled to 100 files; one sample = all 100)
Outputs go to a folder in /dev/shm. Before timing, every program of ours turns, flips and cuts each
camera sample and decodes it at 1/1 and 1/8, and the outputs are compared byte for byte: the
script stops when two links disagree. It prints the load average before and after, and per pair
and program the median wall clock and processor time (user + system of the process) with the
quartiles and the fastest and slowest run, and the ratio of the medians to the peer's.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CAMERA = os.path.join(ROOT, "..", "shared", "fixtures", "images", "jpeg", "camera")
FILE_COUNT = 100


def spawn(argv, devnull):
    """Runs argv to its end; returns (wall ms, processor ms), or raises when it fails."""
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    t1 = time.perf_counter()
    return (t1 - t0) * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3, status


def run_all(commands, devnull, may_fail):
    wall = cpu = 0.0
    for argv in commands:
        w, c, status = spawn(argv, devnull)
        if status != 0 and not may_fail:
            sys.exit("failed: " + " ".join(argv))
        wall += w
        cpu += c
    return wall, cpu


def check_outputs(ours, camera, folder):
    """Every program of ours gives the same bytes on the camera samples."""
    cases = [["transform", "rotate90"], ["transform", "flip"], ["transform", "crop=50x40+3+5"],
             ["jpeg", "1"], ["jpeg", "8"]]
    compared = 0
    for case in cases:
        ext = ".ppm" if case[0] == "jpeg" else ".jpg"
        for src in camera:
            outs = []
            for name, path in ours:
                out = os.path.join(folder, name + ext)
                subprocess.run([path] + case + [src, out], check=True)
                outs.append(out)
            for other in outs[1:]:
                if not filecmp.cmp(outs[0], other, shallow=False):
                    sys.exit("outputs differ: %s %s on %s" % (" ".join(case), other, src))
            compared += 1
    return compared


def summary(values):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return statistics.median(values), q[0], q[2], min(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--rounds", type=int, default=101, help="rounds of the start and tiny pairs")
    parser.add_argument("--file-rounds", type=int, default=11, help="rounds of the 100 camera files")
    parser.add_argument("--cpu", type=int, help="pin this script and the processes to one processor")
    parser.add_argument("--ours", action="append", default=[], metavar="NAME=PATH")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench")
    ours = [("qmread", os.path.join(bench, "qmread")), ("qmread-dynamic", os.path.join(bench, "qmread-dynamic"))]
    ours += [tuple(o.split("=", 1)) for o in args.ours]
    for _, path in ours:
        if not os.access(path, os.X_OK):
            sys.exit("missing: %s (cmake --build --preset release --target qmread qmread-dynamic)" % path)
    for tool in ("djpeg", "jpegtran", "convert"):
        if shutil.which(tool) is None:
            sys.exit(tool + " is not installed")
    samples = sorted(os.path.join(CAMERA, f) for f in os.listdir(CAMERA)) if os.path.isdir(CAMERA) else []
    if not samples:
        sys.exit("the camera samples are missing: " + CAMERA)
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})

    work = tempfile.mkdtemp(prefix="qmstartup_")
    shm = tempfile.mkdtemp(prefix="qmstartup_", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        compared = check_outputs(ours, samples, shm)
        print("outputs of %d commands on the %d camera samples: byte-identical in %s" %
              (compared // len(samples), len(samples), ", ".join(n for n, _ in ours)))
        empty = os.path.join(work, "empty.jpg")
        open(empty, "wb").close()
        tiny = os.path.join(work, "tiny.jpg")
        subprocess.run(["convert", "-size", "8x8", "xc:gray50", tiny], check=True)
        files = []
        for i in range(FILE_COUNT):
            src = samples[i % len(samples)]
            files.append(os.path.join(work, "%d_%s" % (i, os.path.basename(src))))
            shutil.copyfile(src, files[-1])
        for side in [n for n, _ in ours] + ["peer"]:
            os.makedirs(os.path.join(shm, side), exist_ok=True)

        def out(side, name):
            return os.path.join(shm, side, name)

        pairs = {
            "start": ({n: [[p, "load"]] for n, p in ours}, [["djpeg", "-outfile", "/dev/null", empty]], True),
            "tiny": ({n: [[p, "jpeg", "1", tiny, out(n, "tiny.ppm")]] for n, p in ours},
                     [["djpeg", "-pnm", "-dct", "int", "-outfile", out("peer", "tiny.ppm"), tiny]], False),
            "camera": ({n: [[p, "transform", "rotate90", f, out(n, os.path.basename(f))] for f in files]
                        for n, p in ours},
                       [["jpegtran", "-copy", "all", "-rotate", "90", "-outfile", out("peer", os.path.basename(f)), f]
                        for f in files], False),
        }
        load_before = open("/proc/loadavg").read().split()[:3]
        started = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime())
        results = {}
        for pair, (our_commands, peer_commands, peer_may_fail) in pairs.items():
            sides = [n for n, _ in ours] + ["peer"]
            wall = {s: [] for s in sides}
            cpu = {s: [] for s in sides}
            rounds = args.file_rounds if pair == "camera" else args.rounds
            for r in range(rounds):
                for k in range(len(sides)):
                    side = sides[(k + r) % len(sides)]
                    if side == "peer":
                        w, c = run_all(peer_commands, devnull, peer_may_fail)
                    else:
                        w, c = run_all(our_commands[side], devnull, False)
                    wall[side].append(w)
                    cpu[side].append(c)
            results[pair] = (wall, cpu, rounds)
        load_after = open("/proc/loadavg").read().split()[:3]
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)

    print("%s, load average %s before, %s after, %d processors%s" %
          (started, " ".join(load_before), " ".join(load_after), os.cpu_count(),
           ", pinned to processor %d" % args.cpu if args.cpu is not None else ", not pinned"))
    print()
    print("| pair | program | runs | wall ms, median (quartiles; min-max) | cpu ms, median (quartiles) "
          "| ratio wall | ratio cpu |")
    print("| ---- | ------- | ---- | ------------------------------------ | -------------------------- "
          "| ---------- | --------- |")
    for pair, (wall, cpu, rounds) in results.items():
        peer_wall = statistics.median(wall["peer"])
        peer_cpu = statistics.median(cpu["peer"])
        for side in wall:
            m, q1, q3, lo, hi = summary(wall[side])
            cm, cq1, cq3, _, _ = summary(cpu[side])
            name = {"start": "djpeg", "tiny": "djpeg", "camera": "jpegtran"}[pair] if side == "peer" else side
            ratio = "" if side == "peer" else "%.2f" % (m / peer_wall)
            cratio = "" if side == "peer" else "%.2f" % (cm / peer_cpu)
            print("| %s | %s | %d | %.2f (%.2f-%.2f; %.2f-%.2f) | %.2f (%.2f-%.2f) | %s | %s |" %
                  (pair, name, rounds, m, q1, q3, lo, hi, cm, cq1, cq3, ratio, cratio))


if __name__ == "__main__":
    main()
