#!/usr/bin/env python3
"""Writes the hostile layers files of tests/data/hostile/layers that this script names: the two-
layer seed of the view_streams fuzz corpus with one field of a record changed (display size,
transparency, position), and files whose many records all name one stored PNG image.
Usage: make-hostile-layers.py SEED-FILE OUTPUT-FOLDER"""
import os
import struct
import sys
import zlib

HEADER = 25
# Offsets inside a record: transparency, position x, display width and height.
TRANSPARENCY, POS_X, WIDTH, HEIGHT = 2, 6, 28, 32
INT32_MAX = 2**31 - 1


def record_starts(data):
    """The offsets of the records of a version-6 layers file."""
    starts, at = [], HEADER
    for _ in range(struct.unpack_from("<i", data, 21)[0]):
        starts.append(at)
        name = struct.unpack_from("<i", data, at + 38)[0]
        user = struct.unpack_from("<i", data, at + 42 + name)[0]
        at += 42 + name + 4 + user + 3 + 8
    return starts


def with_field(seed, layer, offset, value):
    data = bytearray(seed)
    struct.pack_into("<i", data, record_starts(seed)[layer] + offset, value)
    return bytes(data)


def png(width, height):
    """An 8-bit grey PNG of one flat colour."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = (b"\0" + b"\x80" * width) * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def shared_png(records, side):
    """A PNG-typed layers file whose records all name one stored image of side x side."""
    record = bytes([1, 1]) + struct.pack("<iii", 255, 0, 0) + bytes(3) + struct.pack("<d", 2.0)
    record += bytes(3) + struct.pack("<ii", 0, 0) + bytes(2) + struct.pack("<ii", 0, 0) + bytes(3)
    image_at = HEADER + records * (len(record) + 8)
    head = b"VELBRINLAYERS" + struct.pack("<iii", 6, 8, records)
    return head + (record + struct.pack("<ii", image_at, 0)) * records + png(side, side)


def main():
    seed = open(sys.argv[1], "rb").read()
    files = {
        "display-width-1e8.vll": with_field(seed, 1, WIDTH, 100_000_000),
        "display-width-2p31-1.vll": with_field(seed, 1, WIDTH, INT32_MAX),
        "display-height-1e8.vll": with_field(seed, 0, HEIGHT, 100_000_000),
        "transparency-256.vll": with_field(seed, 1, TRANSPARENCY, 256),
        "transparency-minus-1.vll": with_field(seed, 0, TRANSPARENCY, -1),
        "position-x-1e8.vll": with_field(seed, 1, POS_X, 100_000_000),
        "png-300-records-share-one-1024sq-image.vll": shared_png(300, 1024),
        "png-100-records-share-one-64sq-image.vll": shared_png(100, 64),
    }
    for name, data in files.items():
        with open(os.path.join(sys.argv[2], name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
