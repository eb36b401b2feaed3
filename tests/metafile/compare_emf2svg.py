#!/usr/bin/python3
"""Compares our PDFs of enhanced metafiles with an independent rendering.

Every metafile is converted with emf2pdf (one page each, placed by the union
of its frame and its bounds, so nothing the program drew is cut), the page is
rendered with pdftoppm, and the same file is rendered by emf2svg-conv and
rsvg-convert at the same pixel size and place. The two renderings are compared
by their ink: the share of the reference's ink that ours lacks ("missing") and
the share of ours that the reference lacks ("extra"), each with a tolerance of
two pixels, after the best small shift. A file agrees when both shares are
small.

A second check reads the text boxes that GDI stored in every EXTTEXTOUT
record (rclBounds, device pixels) and looks for ink inside each box in both
renderings: where our rendering has the text and the reference has not, the
reference is the one that is wrong. The verdicts file lists, per file, what the
last accepted run found: "agree", or "reference: REASON" for a file whose
reference rendering is wrong. The run fails when a file listed as agreeing
stops agreeing, or when the reason given for a file no longer holds.

Usage:
  compare_emf2svg.py --emf2pdf PATH [--corpus DIR] [--verdicts FILE]
                     [--work DIR] [--files NAME...] [--write-verdicts]
Prints a table and the line "N of M agree".
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageFilter

LONG_SIDE = 800      # pixels of a page's longer side, at the most
SHORT_LONG_SIDE = 100  # ... and at the least: small pictures are compared near their own pixels
TOLERANCE = 2        # pixels of slack around the other rendering's ink
SHIFT = 3            # largest shift, in pixels, tried along each axis
AGREE_SHARE = 0.10   # at most this share of ink missing, and of ink extra
INK_LEVEL = 235      # a pixel darker than this (0..255 grey) is ink
MIN_INK = 40         # below this many pixels a rendering counts as empty
TEXT_BOX_SHARE = 0.02  # a text box has text when this share of it is ink


# ---- the metafile's header and text boxes ------------------------------------

def read_metafile(path):
    data = open(path, "rb").read()
    kind, size = struct.unpack_from("<II", data, 0)
    if kind != 1 or size < 88:
        raise ValueError("not an enhanced metafile")
    bounds = struct.unpack_from("<4i", data, 8)
    frame = struct.unpack_from("<4i", data, 24)
    device = struct.unpack_from("<2i", data, 72)
    mm = struct.unpack_from("<2i", data, 80)
    per_mm = [device[i] / mm[i] if device[i] > 0 and mm[i] > 0 else 96 / 25.4 for i in (0, 1)]
    boxes = []
    pos = 0
    while pos + 8 <= len(data):
        kind, size = struct.unpack_from("<II", data, pos)
        if size < 8 or size % 4 or pos + size > len(data):
            break
        if kind in (83, 84) and size >= 76:  # EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW
            box = struct.unpack_from("<4i", data, pos + 8)
            chars = struct.unpack_from("<I", data, pos + 44)[0]
            if chars > 0 and box[2] >= box[0] and box[3] >= box[1]:
                boxes.append(box)
        pos += size
        if kind == 14:
            break
    return {"bounds": bounds, "frame": frame, "per_mm": per_mm, "boxes": boxes}


def page_scale(meta, size):
    """Image pixels per device pixel along each axis, and the page in device pixels."""
    page = page_in_device_pixels(meta)
    return size[0] / (page[2] - page[0]), size[1] / (page[3] - page[1]), page


def page_in_device_pixels(meta):
    """The page: the union of the frame and the bounds, in device pixels."""
    fx, fy = meta["per_mm"]
    frame = meta["frame"]
    f = (frame[0] * fx / 100, frame[1] * fy / 100, frame[2] * fx / 100, frame[3] * fy / 100)
    b = meta["bounds"]
    if b[2] < b[0] or b[3] < b[1]:
        return f
    b = (b[0], b[1], b[2] + 1, b[3] + 1)
    if f[2] <= f[0] or f[3] <= f[1]:
        return b
    return (min(f[0], b[0]), min(f[1], b[1]), max(f[2], b[2]), max(f[3], b[3]))


# ---- renderings ------------------------------------------------------------------

def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)


def on_white(image):
    image = image.convert("RGBA")
    white = Image.new("RGBA", image.size, (255, 255, 255, 255))
    white.alpha_composite(image)
    return white.convert("L")


def long_side(meta):
    """The rendering's longer side: about one pixel per device pixel of the
    picture, within bounds, so that the tolerance is a pixel of the drawing
    and a tiny picture is not judged by its magnified rounding."""
    page = page_in_device_pixels(meta)
    return int(max(SHORT_LONG_SIDE, min(LONG_SIDE, max(page[2] - page[0], page[3] - page[1]))))


def render_ours(pdf, stem, side):
    r = run(["pdftoppm", "-scale-to", str(side), "-singlefile", "-png", pdf, stem])
    if r.returncode != 0:
        raise RuntimeError("pdftoppm: " + r.stdout.strip())
    return Image.open(stem + ".png").convert("L")


def render_reference(emf, work, stem, meta, size):
    """emf2svg draws in device pixels from the bounds' top-left corner."""
    svg = os.path.join(work, stem + ".svg")
    r = run(["emf2svg-conv", "-i", emf, "-o", svg])
    if r.returncode != 0 or not os.path.exists(svg):
        return None, "emf2svg-conv failed: " + r.stdout.strip()[:80]
    sx, sy, page = page_scale(meta, size)
    b = meta["bounds"]
    png = os.path.join(work, stem + "-ref.png")
    # Device pixels need not be square: each axis has its own zoom.
    r = run(["rsvg-convert", "-x", "%.6f" % sx, "-y", "%.6f" % sy, "-o", png, svg])
    if r.returncode != 0:
        return None, "rsvg-convert failed: " + r.stdout.strip()[:80]
    drawn = on_white(Image.open(png))
    ref = Image.new("L", size, 255)
    ref.paste(drawn, (round((b[0] - page[0]) * sx), round((b[1] - page[1]) * sy)))
    return ref, None


# ---- ink comparison ---------------------------------------------------------------

def ink(image):
    return image.point(lambda v: 255 if v < INK_LEVEL else 0)


def count(mask):
    return mask.histogram()[255]


def shifted(mask, dx, dy):
    return ImageChops.offset(mask, dx, dy) if (dx or dy) else mask


def uncovered(mask, cover):
    """Pixels of mask with no pixel of cover near them."""
    return count(ImageChops.subtract(mask, cover))


def compare(ours, ref):
    a, b = ink(ours), ink(ref)
    na, nb = count(a), count(b)
    if na < MIN_INK and nb < MIN_INK:
        return na, nb, 0.0, 0.0
    grow = ImageFilter.MaxFilter(2 * TOLERANCE + 1)
    ga, gb = a.filter(grow), b.filter(grow)
    best = None
    for dy in range(-SHIFT, SHIFT + 1):
        for dx in range(-SHIFT, SHIFT + 1):
            missing = uncovered(b, shifted(ga, dx, dy)) / nb if nb else 0.0
            extra = uncovered(a, shifted(gb, -dx, -dy)) / na if na else 1.0
            if na < MIN_INK:
                missing = 1.0
            if best is None or max(missing, extra) < max(best):
                best = (missing, extra)
    return na, nb, best[0], best[1]


def text_boxes(image, meta, size):
    """How many of the records' text boxes hold ink in the image."""
    sx, sy, page = page_scale(meta, size)
    mask = ink(image)
    with_text = 0
    for l, t, r, btm in meta["boxes"]:
        box = (int((l - page[0]) * sx), int((t - page[1]) * sy),
               int((r + 1 - page[0]) * sx) + 1, int((btm + 1 - page[1]) * sy) + 1)
        # The middle of the box: lines drawn along its edges (table rules,
        # grids) are not its text.
        dx, dy = (box[2] - box[0]) // 5, (box[3] - box[1]) // 5
        box = (box[0] + dx, box[1] + dy, box[2] - dx, box[3] - dy)
        box = (max(0, box[0]), max(0, box[1]), min(size[0], box[2]), min(size[1], box[3]))
        if box[2] <= box[0] or box[3] <= box[1]:
            continue
        area = (box[2] - box[0]) * (box[3] - box[1])
        if count(mask.crop(box)) >= max(1, TEXT_BOX_SHARE * area):
            with_text += 1
    return with_text


# ---- verdicts ---------------------------------------------------------------------

def read_verdicts(path):
    verdicts = {}
    if path and os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, verdict = line.partition(" ")
            verdicts[name] = verdict.strip()
    return verdicts


def reason_holds(reason, row):
    """Whether the measurements still show what a listed reason says."""
    if reason.startswith("reference: misses text"):
        # Most of GDI's text boxes hold our text, and the reference's text is
        # missing from a good part of those.
        return row["boxes"] > 0 and row["ours_text"] >= 0.5 * row["boxes"] and row["ref_text"] < 0.6 * row["ours_text"]
    if reason.startswith("reference: draws nothing"):
        return row["ref_ink"] < MIN_INK and row["our_ink"] >= MIN_INK
    # Other reasons are checked by a person looking at the two renderings.
    return True


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--emf2pdf", required=True, help="the emf2pdf command")
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "..", "shared", "corpus", "emf", "real"))
    parser.add_argument("--verdicts", default=os.path.join(here, "emf2svg_verdicts.txt"))
    parser.add_argument("--work", help="folder for the renderings (kept); a temporary one by default")
    parser.add_argument("--files", nargs="*", help="only these files of the corpus")
    parser.add_argument("--write-verdicts", action="store_true",
                        help="write the agreeing files and the kept reasons back to the verdicts file")
    args = parser.parse_args()

    for tool in ("pdftoppm", "emf2svg-conv", "rsvg-convert"):
        if not shutil.which(tool):
            print("compare_emf2svg: %s is missing (it is a test package of dev.sh)" % tool, file=sys.stderr)
            return 2
    names = args.files or sorted(n for n in os.listdir(args.corpus) if n.lower().endswith(".emf"))
    if not names:
        print("compare_emf2svg: no metafiles in " + args.corpus, file=sys.stderr)
        return 2
    work = args.work or tempfile.mkdtemp(prefix="emf2svg-compare-")
    os.makedirs(work, exist_ok=True)
    paths = [os.path.join(args.corpus, n) for n in names]
    r = run([args.emf2pdf, "--quiet", "--each", "--out-dir", work, "--page", "bounds"] + paths)
    if r.returncode not in (0, 1):
        print("compare_emf2svg: emf2pdf failed (%d): %s" % (r.returncode, r.stdout.strip()), file=sys.stderr)
        return 2

    verdicts = read_verdicts(args.verdicts)
    rows = []
    for name, path in zip(names, paths):
        stem = os.path.splitext(name)[0]
        row = {"name": name, "boxes": 0, "ours_text": 0, "ref_text": 0, "our_ink": 0, "ref_ink": 0,
               "missing": 1.0, "extra": 1.0, "note": ""}
        rows.append(row)
        pdf = os.path.join(work, stem + ".pdf")
        if not os.path.exists(pdf):
            row["note"] = "no PDF"
            continue
        meta = read_metafile(path)
        ours = render_ours(pdf, os.path.join(work, stem + "-ours"), long_side(meta))
        ref, problem = render_reference(path, work, stem, meta, ours.size)
        if ref is None:
            row["note"] = problem
            continue
        row["our_ink"], row["ref_ink"], row["missing"], row["extra"] = compare(ours, ref)
        row["boxes"] = len(meta["boxes"])
        row["ours_text"] = text_boxes(ours, meta, ours.size)
        row["ref_text"] = text_boxes(ref, meta, ours.size)

    agree = failures = listed = 0
    print("%-34s %8s %8s %8s %8s %13s  %s" % ("file", "our ink", "ref ink", "missing", "extra", "text boxes", "verdict"))
    for row in rows:
        ok = row["missing"] <= AGREE_SHARE and row["extra"] <= AGREE_SHARE
        said = verdicts.get(row["name"], "")
        if ok:
            verdict = "agree"
            agree += 1
        elif said.startswith("reference:"):
            if reason_holds(said, row):
                verdict = said
                listed += 1
            else:
                verdict = "DIFFERS (the listed reason no longer holds: %s)" % said
                failures += 1
        else:
            verdict = "differs"
        if said == "agree" and not ok:
            verdict = "REGRESSED (agreed before)"
            failures += 1
        row["verdict"] = verdict
        boxes = "%d/%d of %d" % (row["ours_text"], row["ref_text"], row["boxes"]) if row["boxes"] else "-"
        print("%-34s %8d %8d %7.1f%% %7.1f%% %13s  %s%s" % (
            row["name"][:34], row["our_ink"], row["ref_ink"], 100 * row["missing"], 100 * row["extra"], boxes,
            verdict, (" (" + row["note"] + ")") if row["note"] else ""))
    print("%d of %d agree; %d more listed where the reference is wrong" % (agree, len(rows), listed))

    if args.write_verdicts:
        with open(args.verdicts, "w", encoding="utf-8") as out:
            out.write("# Verdicts of compare_emf2svg.py: per file \"agree\", or \"reference: REASON\" where the\n"
                      "# independent rendering is wrong. A file listed as agreeing must go on agreeing.\n")
            for row in rows:
                said = verdicts.get(row["name"], "")
                if row["verdict"] == "agree":
                    out.write("%s agree\n" % row["name"])
                elif said.startswith("reference:"):
                    out.write("%s %s\n" % (row["name"], said))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
