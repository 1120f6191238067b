#!/usr/bin/env python3
# Independent model of the Shen-Castan edge map, written directly from the method's description
# (recursive trace, plain lists, float32 storage emulated with struct). Used to derive the expected
# maps of the edge-detection tests; it is slow and meant for pictures of a few dozen pixels.
# Usage: shencastan.py picture.ppm ratio smooth window thin hysteresis(0/1)
# Prints the map, one row per line: '#' for an edge (black), '.' for white.
import struct, sys

def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]

def read_ppm(path):
    data = open(path, 'rb').read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        start = pos
        while not data[pos:pos + 1].isspace(): pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    px = data[pos + 1:]
    return w, h, [[tuple(px[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(h)]

def edge_map(w, h, rgb, ratio, smooth, window, thin, hyst):
    P, O = 27, 25
    grey = [[(r * 21 + g * 71 + b * 8) // 100 for (r, g, b) in row] for row in rgb]
    nr, nc = h + 2 * P, w + 2 * P
    X = [[float(grey[(i - P) % h][(j - P) % w]) for j in range(nc)] for i in range(nr)]
    b = smooth; b1 = (1 - b) / (1 + b); b2 = b * b1
    B = [[0.0] * nc for _ in range(nr)]
    for c in range(nc):
        A = [0.0] * nr; C = [0.0] * nr
        A[0] = f32(b1 * X[0][c]); C[nr - 1] = f32(b2 * X[nr - 1][c])
        for r in range(1, nr): A[r] = f32(b1 * X[r][c] + b * A[r - 1])
        for r in range(nr - 2, -1, -1): C[r] = f32(b2 * X[r][c] + b * C[r + 1])
        B[nr - 1][c] = A[nr - 1]
        for r in range(nr - 1): B[r][c] = f32(A[r] + C[r + 1])
    for r in range(nr):
        row = B[r]; A = [0.0] * nc; C = [0.0] * nc
        A[0] = f32(b1 * row[0]); C[nc - 1] = f32(b2 * row[nc - 1])
        for c in range(1, nc): A[c] = f32(b1 * row[c] + b * A[c - 1])
        for c in range(nc - 2, -1, -1): C[c] = f32(b2 * row[c] + b * C[c + 1])
        B[r] = [f32(A[c] + C[c + 1]) for c in range(nc - 1)] + [A[nc - 1]]
    inner = lambda n: range(O, n - O)
    L = [[0] * nc for _ in range(nr)]
    for r in inner(nr):
        for c in inner(nc): L[r][c] = 1 if B[r][c] - X[r][c] > 0 else 0
    G = [[0.0] * nc for _ in range(nr)]
    hw = window // 2
    for r in inner(nr):
        for c in inner(nc):
            cand = False
            if L[r][c] == 1 and L[r + 1][c] == 0: cand = B[r + 1][c] - B[r - 1][c] > 0
            elif L[r][c] == 1 and L[r][c + 1] == 0: cand = B[r][c + 1] - B[r][c - 1] > 0
            elif L[r][c] == 1 and L[r - 1][c] == 0: cand = B[r + 1][c] - B[r - 1][c] < 0
            elif L[r][c] == 1 and L[r][c - 1] == 0: cand = B[r][c + 1] - B[r][c - 1] < 0
            if not cand: continue
            on = off = 0.0; non = noff = 0
            for i in range(r - hw, r + hw + 1):
                for j in range(c - hw, c + hw + 1):
                    if L[i][j]: on += B[i][j]; non += 1
                    else: off += B[i][j]; noff += 1
            G[r][c] = f32((off / noff if off else 0) - (on / non if on else 0))
    lo = hi = 0.0
    for r in inner(nr):
        for c in inner(nc): lo = min(lo, G[r][c]); hi = max(hi, G[r][c])
    scale = 256 / (hi - lo + 1)
    hist = [0] * 256
    for r in inner(nr):
        for c in inner(nc): hist[int(scale * (G[r][c] - lo))] += 1
    target = int(nr * ratio * nc)
    k = 255; count = hist[255]
    while count < target:
        k -= 1
        if k < 0: break
        count += hist[k]
    high = k / scale + lo
    low = high / 2 if hyst else high
    E = [[0] * nc for _ in range(nr)]
    sys.setrecursionlimit(100000)
    order = [(0, 1), (0, -1), (1, 1), (1, 0), (1, -1), (-1, -1), (-1, 0), (-1, 1)]
    def trace(r, c, level):
        if r < 0 or c < 0 or r >= nr or c >= nc or E[r][c] != 0 or G[r][c] == 0: return False
        E[r][c] = 1 if G[r][c] > low else 255
        found = False
        for dr, dc in order:
            if trace(r + dr, c + dc, level + 1): found = True; break
        if found and level > 0 and thin > 0 and level % thin != 0: E[r][c] = 255
        return True
    for r in inner(nr):
        for c in inner(nc):
            if G[r][c] > high: trace(r, c, 0)
    out = []
    for y in range(h):
        out.append(''.join('.' if x == 0 or y == h - 1 or E[y + P][x + P] != 1 else '#' for x in range(w)))
    return out

if __name__ == '__main__':
    w, h, rgb = read_ppm(sys.argv[1])
    ratio, smooth, window, thin, hyst = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    print('\n'.join(edge_map(w, h, rgb, ratio, smooth, window, thin, hyst)))
