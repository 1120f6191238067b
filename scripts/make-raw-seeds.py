#!/usr/bin/env python3
"""Writes small synthetic camera RAW files, one per decoder family of the camera RAW reader, for
the fuzz seed corpus: a header that names a camera, a tiny picture size where the format takes it
from the file, and made-up photosite data (any bytes decode to some picture). Each is one the
independent decoder identifies (`dcraw -i -v`), and the seeds of the decoder target.
Usage: make-raw-seeds.py LOAD-FOLDER SLOW-FOLDER DECODER-FOLDER"""
import os
import random
import struct
import sys

rng = random.Random(1)


def noise(n):
    return bytes(rng.randrange(256) for _ in range(n))


def tiff(make, model, raw, sub_ifd=True, extra0=(), order="<"):
    """A TIFF whose IFD0 names the camera and points (tag 330) to a raw IFD with the entries in
    `raw` (code, type, value); the photosite data follows, its offset in tag 273 of both IFDs."""
    ascii_make = make.encode() + b"\0"
    ascii_model = model.encode() + b"\0"
    n0 = 4 + len(extra0)
    n1 = len(raw) + 1
    ifd0 = 8
    sub = ifd0 + 2 + 12 * n0 + 4
    texts = sub + 2 + 12 * n1 + 4
    data = texts + len(ascii_make) + len(ascii_model)
    data += data % 2

    def entry(code, typ, value, count=1):
        if typ == 3:
            return struct.pack(order + "HHIHH", code, typ, count, value, 0)
        return struct.pack(order + "HHII", code, typ, count, value)

    e0 = [entry(271, 2, texts, len(ascii_make)), entry(272, 2, texts + len(ascii_make), len(ascii_model)),
          entry(273, 4, data), entry(330, 4, sub)] + [entry(*e) for e in extra0]
    e0.sort(key=lambda b: struct.unpack(order + "H", b[:2])[0])
    e1 = [entry(c, t, v) for c, t, v in raw] + [entry(273, 4, data)]
    e1.sort(key=lambda b: struct.unpack(order + "H", b[:2])[0])
    out = (b"II" if order == "<" else b"MM") + struct.pack(order + "HI", 42, ifd0)
    out += struct.pack(order + "H", n0) + b"".join(e0) + struct.pack(order + "I", 0)
    out += struct.pack(order + "H", n1) + b"".join(e1) + struct.pack(order + "I", 0)
    out += ascii_make + ascii_model
    out += b"\0" * (data - len(out))
    return out


def raw_ifd(width, height, compression, photometric=32803):
    return [(256, 4, width), (257, 4, height), (259, 3, compression), (262, 3, photometric)]


def x3f(width, height):
    """A Foveon file: its size at 248, the camera's make and model in the CAMF text section the
    directory at the end points to."""
    text = "CAMMANUF\0SIGMA\0CAMMODEL\0SD9\0".encode("utf-16-le")
    section = 512
    text_start = section + 3 * 8
    directory = text_start + len(text)
    out = bytearray(b"FOVb" + b"\0" * 244 + struct.pack("<II", width, height))
    out += noise(section - len(out))
    out += struct.pack("<III", 0, 0, 0) + b"\0" * 12
    out += text
    out += b"CAMF" + struct.pack("<I", section)
    out += noise(width * height * 2)
    out += struct.pack("<I", directory)
    return bytes(out)


def crw(width, height, model):
    """A Canon CRW file: a CIFF heap naming the camera (0x080A), the sensor size (0x1031), the
    code table pair (0x1835) and the entropy-coded data (0x2005)."""
    names = b"Canon\0" + model.encode() + b"\0"
    heap = bytearray(514)
    heap[0:len(names)] = names
    heap[202:206] = struct.pack("<HH", width, height)
    data = noise(width * height // 8) + b"\0" * 16
    heap += data
    records = [(0x080A, len(names), 0), (0x1031, 6, 200), (0x1835, 4, 300), (0x2005, len(data), 514)]
    table = len(heap)
    heap += struct.pack("<H", len(records)) + b"".join(struct.pack("<HII", *r) for r in records)
    heap += struct.pack("<I", table)
    return b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + b"\0" * 12 + bytes(heap)


def nucore(width, height):
    """A Nucore "BR" file: the data offset and the size in its header."""
    return b"BR" + b"\0" * 8 + struct.pack("<IIII", 64, 0, width, height) + b"\0" * 38 + noise(width * height * 2)


SEEDS = {
    # Kodak TIFF files: the loader follows the raw IFD's compression and photometric values.
    "kodak-uncompressed-easy.kdc": tiff("Kodak", "DCS315C", raw_ifd(64, 48, 1)) + noise(64 * 48 * 2),
    "kodak-65000-packed.dcr": tiff("Kodak", "DCS Pro 14N", raw_ifd(64, 48, 65000)) + noise(64 * 48),
    "kodak-65000-ycc.dcr": tiff("Kodak", "DCS Pro SLR/n", raw_ifd(64, 48, 65000, 6)) + noise(64 * 48),
    "kodak-lossless-jpeg.dcr": tiff("Kodak", "DCS760C", raw_ifd(64, 48, 7)) + noise(4096),
    # Kodak DC40 and DC120: fixed sizes, RADC and embedded-JPEG coding (slow to decode: these two
    # go to their own folder, which only the long fuzz runs take).
    "kodak-dc40-radc.kdc": tiff("Kodak", "Digital Camera 40", raw_ifd(768, 512, 1)) + noise(8192),
    "kodak-dc120-embedded-jpeg.kdc": tiff("Kodak", "DC120", raw_ifd(848, 976, 7)) + noise(16384),
    # Nikon NEF: packed, and compressed (the Nikon compression value 34713).
    "nikon-packed.nef": tiff("NIKON CORPORATION", "NIKON D100", raw_ifd(64, 48, 1), order=">") + noise(64 * 48 * 2),
    "nikon-compressed.nef": tiff("NIKON CORPORATION", "NIKON D100", raw_ifd(64, 48, 34713), order=">") + noise(8192),
    # Canon: TIFF-based raw in lossless JPEG, and CRW with Canon's own coding.
    "canon-lossless-jpeg.tif": tiff("Canon", "Canon EOS D2000C", raw_ifd(64, 48, 6)) + noise(4096),
    "canon-compressed.crw": crw(128, 64, "Canon PowerShot G2"),
    # Sigma X3F and Nucore.
    "sigma-x3f.x3f": x3f(32, 24),
    "nucore-br.raw": nucore(32, 24),
}

SLOW = {"kodak-dc40-radc.kdc", "kodak-dc120-embedded-jpeg.kdc"}


def phase_one(width, height):
    """A Phase One file: "MMMMRawT", then the sensor size 136 bytes on, big-endian."""
    return b"MMMMRawT" + struct.pack(">I", 0) + b"\0" * 136 + struct.pack(">I", width) + b"\0" * 12 + \
        struct.pack(">I", height) + noise(512)


def headless():
    """The start of a file known only by its size: no header any reader recognises."""
    return b"\x01\x02" + noise(510)


# Seeds of the decoder target: the declared file size (4 bytes, little-endian), then the file's
# beginning, which the target repeats to that size. The cameras whose sensors need large files,
# one per decoder the identification can choose that the files above do not reach.
DECODER_SEEDS = {
    "canon-powershot-600": (1100000, tiff("Canon", "Canon PowerShot 600", raw_ifd(64, 48, 1))),
    "canon-powershot-a5": (1600000, tiff("Canon", "Canon PowerShot A5", raw_ifd(64, 48, 1))),
    "nikon-e950": (2465792, headless()),
    "nikon-e2100": (2940928, headless()),
    "nikon-e4300": (5869568, headless()),
    "fuji-s2pro": (26000000, tiff("FUJIFILM", "FinePixS2Pro", raw_ifd(64, 48, 1))),
    "fuji-s5000": (12600000, tiff("FUJIFILM", "FinePix S5000", raw_ifd(64, 48, 1))),
    "konica-kd400z": (8100000, tiff("Konica", "Digital Camera KD-400Z", raw_ifd(64, 48, 1))),
    "minolta-dimage7": (8000000, tiff("MINOLTA", "DiMAGE 7", raw_ifd(2568, 1928, 1))),
    "minolta-dimage-a1": (8000000, tiff("MINOLTA", "DiMAGE A1", raw_ifd(2568, 1928, 1))),
    "pentax-optio-s": (4841984, headless()),
    "phase-one-lightphase": (12800000, phase_one(3104, 2060)),
    "sinar": (12582980, b"8BPS" + b"\0" * 10 + struct.pack(">II", 1024, 1024) + noise(490)),
    "sony-f828": (16600000, tiff("SONY", "DSC-F828", raw_ifd(64, 48, 1))),
    "creative-pc-cam-600": (787456, headless()),
    "casio-qv4000": (7684000, headless()),
    "casio-qv5700": (6218368, headless()),
    "kodak-dc120-uncompressed": (900000, tiff("Kodak", "DC120", raw_ifd(848, 976, 1))),
    "kodak-dc20": (62464, headless()),
}

if __name__ == "__main__":
    # make-raw-seeds.py fuzz/corpus/load fuzz/corpus/raw fuzz/corpus/rawdecode
    fast, slow, decode = sys.argv[1], sys.argv[2], sys.argv[3]
    for name, data in SEEDS.items():
        folder = slow if name in SLOW else fast
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "raw-" + name), "wb") as f:
            f.write(data)
    os.makedirs(decode, exist_ok=True)
    seeds = {os.path.splitext(name)[0]: (len(data), data) for name, data in SEEDS.items()}
    seeds.update(DECODER_SEEDS)
    for name, (size, data) in seeds.items():
        with open(os.path.join(decode, name), "wb") as f:
            f.write(struct.pack("<I", size) + data)
