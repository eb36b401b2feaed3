#!/usr/bin/python3
"""Writes the DIB fixtures of tests/platform/test_dib.cpp: small BMP files of
every header kind, depth and compression the DIB reader knows, and
expected.txt with the pixels each must decode to (top row first, RRGGBB, or
RRGGBBAA where the fourth byte of a 32-bit pixel counts).

Every file is written byte by byte here, and each one that Pillow can read
is checked against Pillow's decoding before it is kept, so the expectations
do not come from the reader under test. Run it with the system Python
(Pillow is python3-pil) from any directory; it rewrites the files next to
itself."""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The picture most fixtures show: 5 x 3 pixels (an odd width, so rows pad).
RGB = [
    [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)],
    [(255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 128, 128), (64, 64, 64)],
    [(255, 128, 0), (128, 0, 255), (10, 20, 30), (200, 100, 50), (1, 2, 3)],
]
W, H = 5, 3

# Palette pictures: indices and their colour tables.
PAL16 = [(i * 16, 255 - i * 16, (i * 37) % 256) for i in range(16)]
IDX1 = [[1, 0, 1, 1, 0], [0, 0, 1, 0, 1], [1, 1, 1, 0, 0]]
PAL2 = [(0, 0, 128), (255, 255, 200)]
IDX4 = [[0, 3, 7, 15, 9], [1, 2, 4, 8, 14], [5, 6, 10, 11, 12]]
PAL6 = [(0, 0, 0), (250, 10, 10), (10, 250, 10), (10, 10, 250), (90, 90, 90), (240, 240, 240)]
IDX8 = [[0, 1, 2, 3, 4], [5, 4, 3, 2, 1], [1, 1, 5, 5, 0]]


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def pack_indices(idx, bits):
    out = bytearray()
    acc, n = 0, 0
    for v in idx:
        acc = (acc << bits) | v
        n += bits
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def info_header(size, width, height, bits, compression=0, clr_used=0, image_size=0, masks=None):
    h = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, 3780, 3780, clr_used, 0)
    if size > 40:
        m = list(masks or [0, 0, 0, 0]) + [0] * 4
        h += struct.pack("<IIII", *m[:4])[: min(16, size - 40)]
        h += b"\0" * (size - len(h))
    return h


def core_header(width, height, bits):
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def table(colours, entry=4):
    return b"".join(bytes([b, g, r]) + (b"\0" if entry == 4 else b"") for (r, g, b) in colours)


def rows(data_rows, top_down=False):
    order = data_rows if top_down else list(reversed(data_rows))
    return b"".join(pad(r) for r in order)


def rgb24(top_down=False):
    return rows([b"".join(bytes([b, g, r]) for (r, g, b) in row) for row in RGB], top_down)


def scale(c, m):  # the reader's channel scaling: c of m levels to 0..255
    return (c * 255 + m // 2) // m


FIXTURES = []


def fixture(name, info, bits, expected, pillow=True, tolerance=0):
    FIXTURES.append((name, info, bits, expected, pillow, tolerance))


def hexes(colour_rows, alpha=None):
    out = []
    for y, row in enumerate(colour_rows):
        line = []
        for x, (r, g, b) in enumerate(row):
            s = "%02X%02X%02X" % (r, g, b)
            if alpha is not None:
                s += "%02X" % alpha[y][x]
            line.append(s)
        out.append(line)
    return out


def by_index(idx, pal):
    return [[pal[v] for v in row] for row in idx]


# --- core headers (3-byte colour table entries)
fixture("core_1bit", core_header(W, H, 1) + table(PAL2, 3),
        rows([pack_indices(r, 1) for r in IDX1]), hexes(by_index(IDX1, PAL2)))
fixture("core_4bit", core_header(W, H, 4) + table(PAL16, 3),
        rows([pack_indices(r, 4) for r in IDX4]), hexes(by_index(IDX4, PAL16)))
fixture("core_8bit", core_header(W, H, 8) + table(PAL6 + [(0, 0, 0)] * 250, 3),
        rows([bytes(r) for r in IDX8]), hexes(by_index(IDX8, PAL6)))
fixture("core_24bit", core_header(W, H, 24), rgb24(), hexes(RGB))

# --- info headers
fixture("info_1bit", info_header(40, W, H, 1) + table(PAL2),
        rows([pack_indices(r, 1) for r in IDX1]), hexes(by_index(IDX1, PAL2)))
fixture("info_1bit_topdown", info_header(40, W, -H, 1) + table(PAL2),
        rows([pack_indices(r, 1) for r in IDX1], True), hexes(by_index(IDX1, PAL2)))
fixture("info_4bit", info_header(40, W, H, 4) + table(PAL16),
        rows([pack_indices(r, 4) for r in IDX4]), hexes(by_index(IDX4, PAL16)))
fixture("info_8bit_clrused6", info_header(40, W, H, 8, clr_used=6) + table(PAL6),
        rows([bytes(r) for r in IDX8]), hexes(by_index(IDX8, PAL6)))
fixture("info_8bit_topdown", info_header(40, W, -H, 8, clr_used=6) + table(PAL6),
        rows([bytes(r) for r in IDX8], True), hexes(by_index(IDX8, PAL6)))


def rgb16(r, g, b, bits565):
    if bits565:
        return struct.pack("<H", ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
    return struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))


def expected16(bits565):
    out = []
    for row in RGB:
        line = []
        for (r, g, b) in row:
            if bits565:
                line.append((scale(r >> 3, 31), scale(g >> 2, 63), scale(b >> 3, 31)))
            else:
                line.append((scale(r >> 3, 31), scale(g >> 3, 31), scale(b >> 3, 31)))
        out.append(line)
    return out


fixture("info_16bit_555", info_header(40, W, H, 16),
        rows([b"".join(rgb16(*p, False) for p in row) for row in RGB]), hexes(expected16(False)), tolerance=8)
fixture("info_16bit_565_bitfields",
        info_header(40, W, H, 16, compression=3) + struct.pack("<III", 0xF800, 0x07E0, 0x001F),
        rows([b"".join(rgb16(*p, True) for p in row) for row in RGB]), hexes(expected16(True)), tolerance=8)
fixture("info_16bit_topdown", info_header(40, W, -H, 16),
        rows([b"".join(rgb16(*p, False) for p in row) for row in RGB], True), hexes(expected16(False)), tolerance=8)
fixture("info_24bit", info_header(40, W, H, 24), rgb24(), hexes(RGB))
fixture("info_24bit_topdown", info_header(40, W, -H, 24), rgb24(True), hexes(RGB))

ALPHA = [[255, 0, 128, 255, 7], [1, 2, 3, 4, 5], [250, 251, 252, 253, 254]]
# BI_RGB 32 bits: BGRx, the fourth byte kept as it is stored.
fixture("info_32bit", info_header(40, W, H, 32),
        rows([b"".join(bytes([b, g, r, ALPHA[y][x]]) for x, (r, g, b) in enumerate(row)) for y, row in enumerate(RGB)]),
        hexes(RGB, ALPHA))
fixture("info_32bit_bitfields",
        info_header(40, W, H, 32, compression=3) + struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF),
        rows([b"".join(bytes([b, g, r, 0]) for (r, g, b) in row) for row in RGB]), hexes(RGB, [[255] * W] * H))
# Bit fields with red and blue the other way round than usual.
fixture("info_32bit_bitfields_swapped",
        info_header(40, W, H, 32, compression=3) + struct.pack("<III", 0x000000FF, 0x0000FF00, 0x00FF0000),
        rows([b"".join(bytes([r, g, b, 0]) for (r, g, b) in row) for row in RGB]), hexes(RGB, [[255] * W] * H),
        pillow=False)
fixture("info_32bit_alphabitfields",
        info_header(40, W, H, 32, compression=6)
        + struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
        rows([b"".join(bytes([b, g, r, ALPHA[y][x]]) for x, (r, g, b) in enumerate(row)) for y, row in enumerate(RGB)]),
        hexes(RGB, ALPHA), pillow=False)

# --- larger headers with their masks inside
fixture("v2_32bit_bitfields",
        info_header(52, W, H, 32, compression=3, masks=[0x00FF0000, 0x0000FF00, 0x000000FF]),
        rows([b"".join(bytes([b, g, r, 9]) for (r, g, b) in row) for row in RGB]), hexes(RGB, [[255] * W] * H),
        pillow=False)
fixture("v3_16bit_565", info_header(56, W, H, 16, compression=3, masks=[0xF800, 0x07E0, 0x001F, 0]),
        rows([b"".join(rgb16(*p, True) for p in row) for row in RGB]), hexes(expected16(True)), pillow=False)
fixture("v4_32bit_alpha",
        info_header(108, W, H, 32, compression=3, masks=[0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000]),
        rows([b"".join(bytes([b, g, r, ALPHA[y][x]]) for x, (r, g, b) in enumerate(row)) for y, row in enumerate(RGB)]),
        hexes(RGB, ALPHA))
fixture("v5_24bit", info_header(124, W, H, 24), rgb24(), hexes(RGB))
fixture("v5_8bit_topdown", info_header(124, W, -H, 8, clr_used=6) + table(PAL6),
        rows([bytes(r) for r in IDX8], True), hexes(by_index(IDX8, PAL6)), pillow=False)

# --- run-length compression. Rows from the bottom: the bottom row comes first.
# RLE8: bottom row: a run of 2 x index 1, then 3 literal pixels (2, 3, 4)
# padded to 16 bits; end of row; middle row: a run of 5 x index 5; end of
# row; top row: 5 literal pixels, padded; end of bitmap.
RLE8 = bytes([2, 1, 0, 3, 2, 3, 4, 0, 0, 0,
              5, 5, 0, 0,
              0, 5, 0, 1, 2, 3, 4, 0, 0, 1])
RLE8_IDX = [[0, 1, 2, 3, 4], [5, 5, 5, 5, 5], [1, 1, 2, 3, 4]]
fixture("rle8", info_header(40, W, H, 8, compression=1, clr_used=6, image_size=len(RLE8)) + table(PAL6),
        RLE8, hexes(by_index(RLE8_IDX, PAL6)))
# The same with a move: middle row starts with a move right by 2 (up 0), and
# the top row is reached by a move up by 1 from column 3, so its first three
# pixels are left out (index 0); no end-of-bitmap escape at the end.
RLE8_DELTA = bytes([2, 1, 0, 3, 2, 3, 4, 0, 0, 0,
                    0, 2, 2, 0, 1, 5, 0, 2, 0, 1, 2, 4])
RLE8_DELTA_IDX = [[0, 0, 0, 4, 4], [0, 0, 5, 0, 0], [1, 1, 2, 3, 4]]
fixture("rle8_delta", info_header(40, W, H, 8, compression=1, clr_used=6) + table(PAL6),
        RLE8_DELTA, hexes(by_index(RLE8_DELTA_IDX, PAL6)), pillow=False)
# RLE4: bottom row: a run of 5 alternating 3, 7; end of row; middle row: 4
# literal pixels 1 2 3 4 (two bytes), a run of 1 x 15; end of row; top row: a
# run of 4 x 9/10 and a run of 1 x 8; end of bitmap.
RLE4 = bytes([5, 0x37, 0, 0,
              0, 4, 0x12, 0x34, 1, 0xF0, 0, 0,
              4, 0x9A, 1, 0x80, 0, 1])
RLE4_IDX = [[9, 10, 9, 10, 8], [1, 2, 3, 4, 15], [3, 7, 3, 7, 3]]
fixture("rle4", info_header(40, W, H, 4, compression=2, image_size=len(RLE4)) + table(PAL16),
        RLE4, hexes(by_index(RLE4_IDX, PAL16)))
# RLE4 with an odd literal (3 pixels in two bytes, padded) and a move right
# by 1 on the top row.
RLE4_DELTA = bytes([5, 0x37, 0, 0,
                    0, 3, 0x12, 0x30, 2, 0xF8, 0, 0,
                    0, 2, 1, 0, 4, 0x9A, 0, 1])
RLE4_DELTA_IDX = [[0, 9, 10, 9, 10], [1, 2, 3, 15, 8], [3, 7, 3, 7, 3]]
fixture("rle4_delta", info_header(40, W, H, 4, compression=2) + table(PAL16),
        RLE4_DELTA, hexes(by_index(RLE4_DELTA_IDX, PAL16)), pillow=False)


def write_all():
    expected_lines = []
    for name, info, bits, expected, _, _ in FIXTURES:
        data = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(bits), 0, 0, 14 + len(info)) + info + bits
        with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
            f.write(data)
        expected_lines.append("%s %d %d" % (name, len(expected[0]), len(expected)))
        for row in expected:
            expected_lines.append(" ".join(row))
    with open(os.path.join(HERE, "expected.txt"), "w") as f:
        f.write("\n".join(expected_lines) + "\n")


def check_with_pillow():
    from PIL import Image
    for name, _, _, expected, pillow, tolerance in FIXTURES:
        if not pillow:
            continue
        im = Image.open(os.path.join(HERE, name + ".bmp")).convert("RGB")
        assert im.size == (len(expected[0]), len(expected)), name
        for y, row in enumerate(expected):
            for x, token in enumerate(row):
                want = tuple(int(token[i:i + 2], 16) for i in (0, 2, 4))
                got = im.getpixel((x, y))
                assert all(abs(a - b) <= tolerance for a, b in zip(want, got)), (name, x, y, want, got)


if __name__ == "__main__":
    write_all()
    check_with_pillow()
    print("%d fixtures written and checked" % len(FIXTURES), file=sys.stderr)
