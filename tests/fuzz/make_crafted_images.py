#!/usr/bin/env python3
"""Writes the crafted PNG files that once froze the game or took gigabytes,
made here from nothing, into corpus/fuzz_texture/ (where the texture fuzzer
starts from them and the hostile-asset test puts them in place of the game's
images). Each one is a sound PNG with valid checksums whose header announces a
size, and whose data either fills that size or stops short."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, "corpus", "fuzz_texture")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, colour_type, idat):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def zero_rows(width, height, channels):
    """The whole image, all zero, compressed a row at a time."""
    packer = zlib.compressobj(9)
    row = bytes(1 + width * channels)
    data = b"".join(packer.compress(row) for _ in range(height))
    return data + packer.flush()


def put(name, data):
    os.makedirs(FOLDER, exist_ok=True)
    with open(os.path.join(FOLDER, name), "wb") as f:
        f.write(data)


# 8192 x 8192 grey, every row present: some 65 KB that decode to 256 MB as RGBA.
put("oom_png_8192x8192_full", png(8192, 8192, 0, zero_rows(8192, 8192, 1)))
# 4000 x 4000 RGBA whose data stops after a few rows: decoded in vain, with a
# library complaint, every time it is tried.
put("slow_png_4000x4000_short_data", png(4000, 4000, 6, zlib.compress(bytes(3 * (1 + 4000 * 4)), 9)))
# The same within the size limits: refused only by the decoder, so it must be
# tried once and not again every frame.
put("slow_png_1000x1000_short_data", png(1000, 1000, 6, zlib.compress(bytes(3 * (1 + 1000 * 4)), 9)))
# The largest image the loader takes, 2048 x 2048 RGBA: its memory is the cost of the limit.
put("limit_png_2048x2048", png(2048, 2048, 6, zero_rows(2048, 2048, 4)))
# One past the limit on each side, with the data for it.
put("limit_png_2049x1", png(2049, 1, 2, zero_rows(2049, 1, 3)))
put("limit_png_1x2049", png(1, 2049, 2, zero_rows(1, 2049, 3)))
