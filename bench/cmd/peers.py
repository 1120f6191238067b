#!/usr/bin/env python3
"""Times JPEG decoding, the JPEG quarter turn and TIFF Deflate decoding against the peer tools
at 1, 4, 16 and 64 megapixels, with each process's peak memory.

    bench/cmd/peers.py [--build build/release] [--rounds 9] [--cpu 5] [--sizes 1,4,16,64]
                       [--cases decode,turn,tiff] [--ours PATH] [--base PATH] [--folder DIR]
                       [--pause SECONDS]

The pictures are made at start with ImageMagick in a folder of /dev/shm (kept between runs when
--folder is given): a square plasma with noise, quality 92, 4:2:0, of 1000, 2000, 4000 and 8000
pixels a side (6000 x 4000 for 24 MP), and the same picture as an 8-bit RGB TIFF in Deflate strips
as tiffcp writes them
(`tiffcp -c zip`, strips of about 1 MB). The pairs, each as whole processes started directly (no shell),
pinned to one core with taskset, ours and the peer in turn inside every round, the order turned
each round:
  decode  `qmread load F.jpg`                        against `djpeg -outfile /dev/null F.jpg`
  turn    `qmread transform rotate90 F.jpg OUT`      against `jpegtran -copy all -rotate 90 -outfile OUT F.jpg`
  tiff    `qmread load F.tif`                        against `libtiffdecode F.tif` (bench/cmd/libtiffdecode.c:
          libtiff decodes every strip into one buffer of the page; its Deflate through libdeflate)
  tiffinfo `qmread load F.tif`                       against `tiffinfo -D F.tif` (libtiff decodes every
          strip into one strip buffer: it never holds the page; only with --cases tiffinfo)
--base adds a second program of ours (main's build, say) to every round. Printed per case and
size: the median wall clock and processor time (user + system) with the fastest and slowest run,
the medians of user and system time apart (the system's share is mostly the first touch of fresh
memory), the peak resident memory (maxrss, through /usr/bin/time in a run of its own: a process started
from this script would count the script's own pages), and the ratio of the medians to the
peer's; the load average before and after.

--pause waits before every timed run. Memory a process gives back is handed on to the next
process that asks for as much at almost no cost, but once the system has been idle with it for a
while (about two seconds in this virtual machine, which returns free memory to its host) the next
first touch of that much memory costs far more than the decode. Runs back to back find the
memory a program of their own size just freed; runs after a pause of 3 s find none.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIDES = {1: (1000, 1000), 4: (2000, 2000), 16: (4000, 4000), 24: (6000, 4000), 64: (8000, 8000)}


def spawn(argv, devnull):
    """Runs argv to its end; returns (wall ms, (user ms, system ms), peak KB), or exits when it fails."""
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    t1 = time.perf_counter()
    if status != 0:
        sys.exit("failed: " + " ".join(argv))
    return (t1 - t0) * 1e3, (usage.ru_utime * 1e3, usage.ru_stime * 1e3), usage.ru_maxrss


def make_files(folder, sizes):
    for mp in sizes:
        width, height = SIDES[mp]
        jpg = os.path.join(folder, f"p{mp}.jpg")
        tif = os.path.join(folder, f"p{mp}.tif")
        if not os.path.exists(jpg):
            subprocess.run(["convert", "-size", f"{width}x{height}", "-seed", "1", "plasma:fractal", "-attenuate",
                            "0.4", "+noise", "Gaussian", "-quality", "92", "-sampling-factor", "2x2", jpg], check=True)
        if not os.path.exists(tif):
            raw = os.path.join(folder, f"p{mp}-plain.tif")
            subprocess.run(["convert", jpg, "-depth", "8", "-compress", "none", raw], check=True)
            subprocess.run(["tiffcp", "-c", "zip", raw, tif], check=True)
            os.remove(raw)


def commands(case, mp, folder, ours):
    jpg = os.path.join(folder, f"p{mp}.jpg")
    out = os.path.join(folder, "out.jpg")
    if case == "decode":
        return [ours, "load", jpg], ["djpeg", "-outfile", "/dev/null", jpg]
    if case == "turn":
        return ([ours, "transform", "rotate90", jpg, out],
                ["jpegtran", "-copy", "all", "-rotate", "90", "-outfile", out, jpg])
    tif = os.path.join(folder, f"p{mp}.tif")
    if case == "tiff":
        return [ours, "load", tif], [os.path.join(os.path.dirname(ours), "libtiffdecode"), tif]
    return [ours, "load", tif], ["tiffinfo", "-D", tif]


def fmt(values):
    return f"{statistics.median(values):,.1f} ({min(values):,.1f}-{max(values):,.1f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--ours")
    parser.add_argument("--base")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cpu", type=int, default=5)
    parser.add_argument("--sizes", default="1,4,16,64")
    parser.add_argument("--cases", default="decode,turn,tiff")
    parser.add_argument("--folder")
    parser.add_argument("--pause", type=float, default=0.0)
    args = parser.parse_args()
    ours = args.ours or os.path.join(args.build, "bench", "qmread")
    sizes = [int(s) for s in args.sizes.split(",")]
    folder = args.folder or tempfile.mkdtemp(prefix="peers-", dir="/dev/shm")
    os.makedirs(folder, exist_ok=True)
    make_files(folder, sizes)
    os.sched_setaffinity(0, {args.cpu})  # the children inherit the core
    devnull = os.open(os.devnull, os.O_WRONLY)
    print(f"load average before: {os.getloadavg()}, core {args.cpu}, {args.rounds} rounds, pause {args.pause} s")
    print("| case | MP | program | wall ms, median (min-max) | cpu ms, median (min-max) | user / sys ms | peak MB "
          "| ratio wall | ratio cpu |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    for case in args.cases.split(","):
        for mp in sizes:
            mine, peer = commands(case, mp, folder, ours)
            programs = [("ours", mine), ("peer " + os.path.basename(peer[0]), peer)]
            if args.base:
                programs.insert(1, ("base", [args.base] + mine[1:]))
            results = {name: ([], [], [], []) for name, _ in programs}
            peaks = {}
            for name, argv in programs:  # one untimed run each: the file's pages, the code, the peak
                with tempfile.NamedTemporaryFile("r") as f:
                    spawn(["/usr/bin/time", "-f", "%M", "-o", f.name] + argv, devnull)
                    peaks[name] = int(f.read().split()[-1])
            for r in range(args.rounds):
                k = r % len(programs)
                for name, argv in programs[k:] + programs[:k]:
                    time.sleep(args.pause)
                    w, (u, s), m = spawn(argv, devnull)
                    results[name][0].append(w)
                    results[name][1].append(u + s)
                    results[name][2].append(u)
                    results[name][3].append(s)
            peer_name = programs[-1][0] if not args.base else programs[2][0]
            pw = statistics.median(results[peer_name][0])
            pc = statistics.median(results[peer_name][1])
            for name, _ in programs:
                w, c, u, s = results[name]
                ratio = "" if name == peer_name else \
                    f"{statistics.median(w) / pw:.2f} | {statistics.median(c) / pc:.2f}"
                print(f"| {case} | {mp} | {name} | {fmt(w)} | {fmt(c)} | "
                      f"{statistics.median(u):,.1f} / {statistics.median(s):,.1f} | {peaks[name] / 1024:.1f} | "
                      f"{ratio if ratio else ' | '} |", flush=True)
    print(f"load average after: {os.getloadavg()}")
    os.close(devnull)


if __name__ == "__main__":
    main()
