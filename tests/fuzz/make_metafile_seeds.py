#!/usr/bin/python3
"""Writes small metafiles full of bitmap records into tests/data/fuzz/fuzz_metafile/,
the starting inputs of fuzz_metafile: STRETCHDIBITS of every depth, bit fields
and run-length data, a mask and its source at one place, MASKBLT and
ALPHABLEND, SETDIBITSTODEVICE bands bottom-up and top-down, pattern brushes
with a blit and a shape. Pixels and colour tables are random with a fixed seed,
so the files come out the same on every run."""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "fuzz", "fuzz_metafile")


def rec(kind, body=b""):
    return struct.pack("<II", kind, 8 + len(body)) + body


def header(records, size, handles=16):
    h = struct.pack("<II", 1, 108)
    h += struct.pack("<4i", 0, 0, 200, 200) + struct.pack("<4i", 0, 0, 5292, 5292)
    h += struct.pack("<IIII", 0x464D4520, 0x10000, size, records)
    h += struct.pack("<HH", handles, 0) + struct.pack("<III", 0, 0, 0)
    h += struct.pack("<ii", 1024, 768) + struct.pack("<ii", 270, 203)
    h += struct.pack("<III", 0, 0, 0) + struct.pack("<ii", 270000, 203000)
    return h


def dib(w, h, bits, compression=0, top_down=False, masks=None, data=None):
    table = b""
    if bits <= 8:
        table = b"".join(bytes([random.randrange(256) for _ in range(3)]) + b"\0" for _ in range(1 << bits))
    if masks:
        table = b"".join(struct.pack("<I", m) for m in masks)
    stride = ((w * bits + 31) // 32) * 4
    if data is None:
        data = bytes(random.randrange(256) for _ in range(stride * h))
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, compression, len(data), 0, 0, 0, 0)
    return info + table, data


def stretch_dibits(x, y, cx, cy, picture, rop=0x00CC0020):
    info, data = picture
    w, h = struct.unpack_from("<ii", info, 4)
    at = 8 + 72
    body = struct.pack("<4i2i4i4I2I2i", 0, 0, cx, cy, x, y, 0, 0, w, abs(h), at, len(info), at + len(info),
                       len(data), 0, rop, cx, cy)
    return rec(81, body + info + data)


def blit(kind, x, y, cx, cy, picture, rop, cx_src=0, cy_src=0, mask=None):
    """EMR_BITBLT (76), EMR_STRETCHBLT (77), EMR_MASKBLT (78) or EMR_ALPHABLEND (114)."""
    info, data = picture if picture else (b"", b"")
    body = struct.pack("<4i4iI2i6fII", 0, 0, cx, cy, x, y, cx, cy, rop, 0, 0, 1, 0, 0, 1, 0, 0, 0xFFFFFF, 0)
    extra_size = {77: 8, 114: 8, 78: 28}.get(kind, 0)
    at = 8 + len(body) + 16 + extra_size
    fields = struct.pack("<4I", at if info else 0, len(info), at + len(info) if info else 0, len(data))
    blob = info + data
    extra = b""
    if kind in (77, 114):
        extra = struct.pack("<2i", cx_src, cy_src)
    elif kind == 78:
        mask_info, mask_data = mask
        mask_at = at + len(blob)
        extra = struct.pack("<2i5I", 0, 0, 0, mask_at, len(mask_info), mask_at + len(mask_info), len(mask_data))
        blob += mask_info + mask_data
    return rec(kind, body + fields + extra + blob)


def set_dibits(x, y, cx, cy, band, start, scans):
    info, data = band
    at = 8 + 68
    body = struct.pack("<4i2i4i4I3I", 0, 0, cx, cy, x, y, 0, 0, cx, cy, at, len(info), at + len(info), len(data), 0,
                       start, scans)
    return rec(80, body + info + data)


def pattern_brush(kind, handle, picture):
    info, data = picture
    at = 8 + 24
    return rec(kind, struct.pack("<6I", handle, 0, at, len(info), at + len(info), len(data)) + info + data)


def select(handle):
    return rec(37, struct.pack("<I", handle))


def main():
    random.seed(1)
    sprite, mask = dib(8, 8, 24), dib(8, 8, 1)
    files = {
        "depths": [stretch_dibits(10, 10, 50, 40, dib(5, 4, bits)) for bits in (1, 4, 8, 24, 32)],
        "bitfields_rle": [
            stretch_dibits(0, 0, 30, 30, dib(4, 4, 16, 3, masks=[0xF800, 0x07E0, 0x001F])),
            stretch_dibits(0, 0, 30, 30, dib(3, 3, 8, 1, data=bytes([2, 1, 0, 0, 0, 2, 1, 1, 3, 0, 1, 2, 3, 0, 0, 1]))),
        ],
        "mask_and_source": [
            blit(77, 5, 5, 40, 40, mask, 0x008800C6, 8, 8),
            blit(77, 5, 5, 40, 40, sprite, 0x00660046, 8, 8),
            blit(76, 60, 5, 8, 8, sprite, 0x00CC0020),
        ],
        "maskblt_alphablend": [
            blit(78, 5, 5, 8, 8, sprite, 0xAACC0020, mask=mask),
            blit(114, 20, 20, 8, 8, dib(8, 8, 32), 0x01FF0000, 8, 8),
        ],
        "bands": [
            set_dibits(0, 0, 8, 8, dib(8, 4, 24), 0, 4),
            set_dibits(0, 0, 8, 8, dib(8, 4, 24), 4, 4),
            set_dibits(20, 0, 8, 8, dib(8, 4, 24, top_down=True), 0, 4),
        ],
        "pattern_brushes": [
            pattern_brush(94, 1, dib(8, 8, 1)), select(1), blit(76, 0, 0, 100, 50, None, 0x00F00021),
            pattern_brush(93, 2, dib(4, 4, 1)), select(2), rec(43, struct.pack("<4i", 10, 10, 50, 50)),
        ],
    }
    os.makedirs(OUT, exist_ok=True)
    for name, records in files.items():
        body = b"".join(records) + rec(14, struct.pack("<III", 0, 16, 20))
        with open(os.path.join(OUT, "bitmaps_" + name + ".emf"), "wb") as out:
            out.write(header(len(records) + 2, 108 + len(body)) + body)


if __name__ == "__main__":
    main()
