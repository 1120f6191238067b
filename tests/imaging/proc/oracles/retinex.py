#!/usr/bin/env python3
# Independent model of the multi-scale retinex with colour restoration, written directly from the
# method's description in double precision (the library keeps its planes in single precision, so
# results may differ by one level). Colour mode only.
# Usage: retinex.py picture.ppm scales distribution dynamic largest
# Prints the result as rows of "r,g,b" triples.
import math, sys
sys.path.insert(0, __file__.rsplit('/', 1)[0])
from shencastan import read_ppm

def coefficients(s):
    if s >= 2.5: q = 0.98711 * s - 0.96330
    elif s >= 0.5: q = 3.97156 - 4.14554 * math.sqrt(1 - 0.26891 * s)
    else: q = 0.1147705
    b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q ** 3
    b1 = (2.44413 * q + 2.85619 * q * q + 1.26661 * q ** 3) / b0
    b2 = -(1.4281 * q * q + 1.26661 * q ** 3) / b0
    b3 = 0.422205 * q ** 3 / b0
    return 1 - (b1 + b2 + b3), b1, b2, b3

def line(v, c):
    B, b1, b2, b3 = c
    n = len(v); e = v[::-1] + v + v[::-1]; m = 3 * n
    w = [0.0] * m
    for k in range(m):
        w[k] = B * e[k] + sum(bb * w[k - j] for j, bb in ((1, b1), (2, b2), (3, b3)) if k - j >= 0)
    z = w[:]
    for k in range(m - 1, n - 1, -1):
        z[k] = B * w[k] + sum(bb * z[k + j] for j, bb in ((1, b1), (2, b2), (3, b3)) if k + j < m)
    return z[n:2 * n]

def smooth(plane, w, h, c):
    rows = [line(plane[y], c) for y in range(h)]
    cols = [line([rows[y][x] for y in range(h)], c) for x in range(w)]
    return [[cols[x][y] for x in range(w)] for y in range(h)]

def retinex(w, h, rgb, n, dist, dyn, S):
    I = [[[rgb[y][x][k] + 1.0 for x in range(w)] for y in range(h)] for k in (2, 1, 0)]  # blue, green, red
    s = [S / 2, S]
    if n > 2:
        s = [(2 + (S - 2) ** (i / n)) if dist == 0 else (S - (S - 2) ** (i / n)) if dist == 1 else (2 + i * S / n) for i in range(n)]
    R = [[[0.0] * w for _ in range(h)] for _ in range(3)]
    for i in range(n):
        c = coefficients(s[i])
        for k in range(3):
            sm = smooth(I[k], w, h, c)
            for y in range(h):
                for x in range(w): R[k][y][x] += (math.log(I[k][y][x]) - math.log(sm[y][x])) / n
    for y in range(h):
        for x in range(w):
            T = I[0][y][x] + I[1][y][x] + I[2][y][x]
            for k in range(3): R[k][y][x] *= math.log(128 * I[k][y][x]) - math.log(T)
    vals = [R[k][y][x] for k in range(3) for y in range(h) for x in range(w)]
    mu = sum(vals) / len(vals); sd = math.sqrt(max(0.0, sum(v * v for v in vals) / len(vals) - mu * mu))
    lo, hi = mu - dyn * sd, mu + dyn * sd
    rng = hi - lo or 1
    f = lambda v: max(0, min(255, int((v - lo) * 255 / rng)))
    return [[(f(R[2][y][x]), f(R[1][y][x]), f(R[0][y][x])) for x in range(w)] for y in range(h)]

if __name__ == '__main__':
    w, h, rgb = read_ppm(sys.argv[1])
    out = retinex(w, h, rgb, int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]))
    for row in out: print(' '.join('%d,%d,%d' % p for p in row))
