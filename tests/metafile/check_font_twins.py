#!/usr/bin/python3
"""Checks that a PDF embeds a metric twin for each requested face.

Usage: check_font_twins.py PDF REQUESTED=TWIN...

For every REQUESTED face (as the metafile named it) the PDF must hold an
embedded font of that name whose widths are those of the TWIN face installed
on this machine (found with fc-match): the face embedded is the twin, and the
widths written are the embedded face's. Prints one line per face; the exit
status is 1 when one does not hold.
"""

import subprocess
import sys

import pikepdf
from fontTools.ttLib import TTFont


def twin_advances(family):
    found = subprocess.run(["fc-match", "-f", "%{family}\n%{file}", family], stdout=subprocess.PIPE, text=True,
                           check=False).stdout.split("\n")
    if len(found) < 2 or family.lower() not in found[0].lower():
        return None
    font = TTFont(found[1], fontNumber=0)
    scale = 1000 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    return {c: font["hmtx"][cmap[ord(c)]][0] * scale for c in "abcdefghijklmnopqrstuvwxyzAMW" if ord(c) in cmap}


def main():
    pdf = pikepdf.open(sys.argv[1])
    fonts = {}
    for page in pdf.pages:
        for _, font in page.Resources.get("/Font", {}).items():
            name = str(font.get("/BaseFont", ""))[1:]
            fonts[name.split("+", 1)[-1]] = font
    failed = False
    for pair in sys.argv[2:]:
        requested, twin = pair.split("=", 1)
        key = requested.replace(" ", "")
        font = fonts.get(key)
        advances = twin_advances(twin)
        if font is None:
            print("%s: no font %s in the PDF (fonts: %s)" % (requested, key, ", ".join(sorted(fonts))))
            failed = True
            continue
        if advances is None:
            print("%s: the twin %s is not installed" % (requested, twin))
            failed = True
            continue
        if "/FontDescriptor" not in font or "/FontFile2" not in font.FontDescriptor:
            print("%s: not embedded" % requested)
            failed = True
            continue
        first, widths = int(font.FirstChar), [float(w) for w in font.Widths]
        wrong = [c for c, a in advances.items()
                 if 0 <= ord(c) - first < len(widths) and widths[ord(c) - first] > 0 and abs(widths[ord(c) - first] - a) > 1]
        used = [c for c in advances if 0 <= ord(c) - first < len(widths) and widths[ord(c) - first] > 0]
        if not used or wrong:
            print("%s: widths are not those of %s (%s)" % (requested, twin, "".join(wrong) or "no letters"))
            failed = True
        else:
            print("%s: embedded with the widths of %s (%d letters)" % (requested, twin, len(used)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
