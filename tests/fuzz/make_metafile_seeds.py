#!/usr/bin/python3
"""Writes small metafiles into tests/data/fuzz/fuzz_metafile/, the starting
inputs of fuzz_metafile: bitmap records (STRETCHDIBITS of every depth, bit
fields and run-length data, a mask and its source at one place, MASKBLT and
ALPHABLEND, SETDIBITSTODEVICE bands bottom-up and top-down, pattern brushes
with a blit and a shape, TRANSPARENTBLT, PLGBLT), gradients of rectangles and
triangles, short and poly text records in symbol fonts, arcs that continue the
current position, region paints and frames, clip exclusion and offset,
user-styled pens and widened paths. Pixels and colour tables are random with
a fixed seed, so the files come out the same on every run."""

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


def font(handle, height, face, charset=1, escapement=0):
    name = face.encode("utf-16-le")[:62].ljust(64, b"\0")
    logfont = struct.pack("<5i8B", height, 0, escapement, escapement, 400, 0, 0, 0, charset, 0, 0, 0, 0) + name
    return rec(82, struct.pack("<I", handle) + logfont + b"\0" * 256)


def emr_text(x, y, text, offset, options=0, dx=None):
    """An EMRTEXT (40 bytes) for a UTF-16 string at `offset`, advances after it."""
    off_dx = offset + ((len(text) * 2 + 3) // 4) * 4 if dx else 0
    return struct.pack("<2i3I4iI", x, y, len(text), offset, options, 0, 0, 100, 30, off_dx)


def text_data(text, dx=None):
    data = text.encode("utf-16-le")
    data += b"\0" * ((4 - len(data) % 4) % 4)
    return data + (struct.pack("<%di" % len(dx), *dx) if dx else b"")


def region(rects):
    left = min(r[0] for r in rects)
    top = min(r[1] for r in rects)
    right = max(r[2] for r in rects)
    bottom = max(r[3] for r in rects)
    data = struct.pack("<4I4i", 32, 1, len(rects), 16 * len(rects), left, top, right, bottom)
    return data + b"".join(struct.pack("<4i", *r) for r in rects)


def vertex(x, y, r, g, b):
    return struct.pack("<2i4H", x, y, r, g, b, 0)


def plg_blt(corners, picture, mask=None):
    info, data = picture
    mask_info, mask_data = mask if mask else (b"", b"")
    at = 140
    head = struct.pack("<4i6i4i6fII", 0, 0, 0, 0, *[v for c in corners for v in c], 0, 0,
                       struct.unpack_from("<i", info, 4)[0], abs(struct.unpack_from("<i", info, 8)[0]),
                       1, 0, 0, 1, 0, 0, 0, 0)
    mask_at = at + len(info) + len(data)
    fields = struct.pack("<4I3i4I", at, len(info), at + len(info), len(data), 0, 0, 0, mask_at if mask else 0,
                         len(mask_info), mask_at + len(mask_info) if mask else 0, len(mask_data))
    return rec(79, head + fields + info + data + mask_info + mask_data)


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
    files = {"bitmaps_" + name: records for name, records in files.items()}
    files["bitmaps_transparent_plg"] = [
        blit(116, 5, 5, 40, 40, sprite, 0x00FFFFFF, 8, 8),
        plg_blt([(60, 0), (100, 20), (50, 40)], sprite, mask),
        plg_blt([(0, 60), (40, 60), (0, 100)], dib(4, 4, 8)),
    ]
    files["records_text"] = [
        font(1, -16, "Symbol", 2), select(1),
        rec(108, struct.pack("<5I2f4i", 10, 10, 3, 0, 1, 1, 1, 0, 0, 100, 20) + text_data("abg")),
        rec(108, struct.pack("<5I2f", 10, 30, 4, 0x300, 1, 1, 1) + b"\xfc\x6c\xe8\xfe"),
        font(2, -20, "Wingdings", 2, 900), select(2),
        rec(97, struct.pack("<4iI2fI", 0, 0, 100, 100, 1, 1, 1, 2) + emr_text(5, 50, "\uf0fc\uf06c", 120)
            + emr_text(5, 70, "ab", 124, 0, [7, 8]) + text_data("\uf0fc\uf06c") + text_data("ab", [7, 8])),
    ]
    files["records_arcs_regions"] = [
        rec(95, struct.pack("<13I", 1, 0, 0, 0, 0, 0x10007, 3, 0, 0xFF, 0, 2, 6, 2)), select(1),
        rec(27, struct.pack("<2i", 0, 0)), rec(55, struct.pack("<8i", 10, 10, 60, 60, 70, 35, 35, 0)),
        rec(57, struct.pack("<I", 2)), rec(55, struct.pack("<8i", 10, 10, 60, 60, 70, 35, 35, 70)),
        rec(41, struct.pack("<2iI2f", 100, 100, 30, 45.0, -270.0)),
        rec(39, struct.pack("<4I", 2, 0, 0x00FF00, 0)), select(2),
        rec(74, struct.pack("<4iI", 0, 0, 0, 0, 64) + region([(0, 0, 20, 10), (0, 10, 10, 20)])),
        rec(73, struct.pack("<4iI", 0, 0, 0, 0, 48) + region([(30, 0, 40, 10)])),
        rec(72, struct.pack("<4i4I", 0, 0, 0, 0, 64, 2, 3, 2) + region([(50, 50, 90, 70), (50, 70, 60, 90)])),
        rec(33), rec(30, struct.pack("<4i", 0, 0, 80, 80)), rec(29, struct.pack("<4i", 10, 10, 20, 20)),
        rec(26, struct.pack("<2i", 5, -5)), rec(34, struct.pack("<i", -1)),
        rec(59), rec(27, struct.pack("<2i", 0, 90)), rec(54, struct.pack("<2i", 90, 90)), rec(60),
        rec(65), rec(66), rec(62, struct.pack("<4i", 0, 0, 0, 0)),
    ]
    files["records_gradients"] = [
        rec(118, struct.pack("<4i3I", 0, 0, 0, 0, 2, 1, 0) + vertex(0, 0, 0xFF00, 0, 0) + vertex(50, 20, 0, 0, 0xFF00)
            + struct.pack("<2I", 0, 1)),
        rec(118, struct.pack("<4i3I", 0, 0, 0, 0, 4, 2, 1) + vertex(0, 30, 0, 0xFF00, 0) + vertex(20, 60, 0, 0, 0)
            + vertex(30, 30, 0xFF00, 0xFF00, 0) + vertex(50, 60, 0, 0, 0xFF00) + struct.pack("<4I", 0, 1, 2, 3)),
        rec(118, struct.pack("<4i3I", 0, 0, 0, 0, 3, 1, 2) + vertex(60, 0, 0xFF00, 0, 0)
            + vertex(100, 0, 0, 0xFF00, 0) + vertex(60, 40, 0, 0, 0xFF00) + struct.pack("<3I", 0, 1, 2)),
    ]
    os.makedirs(OUT, exist_ok=True)
    for name, records in files.items():
        body = b"".join(records) + rec(14, struct.pack("<III", 0, 16, 20))
        with open(os.path.join(OUT, name + ".emf"), "wb") as out:
            out.write(header(len(records) + 2, 108 + len(body)) + body)


if __name__ == "__main__":
    main()
