#!/usr/bin/python3
"""Prints where every image XObject of a PDF is drawn, one line each:
"<page> <name> <left> <top> <width> <height> <pixel width> <pixel height>",
page counted from 1, the rectangle in points from the page's top-left corner
(the unit square through the transformation in force at its Do; images drawn
upright are assumed, as the engine draws them). Follows q/Q and cm in the
page contents and in form XObjects drawn by the page."""

import sys

import pikepdf


def multiply(a, b):
    return [
        a[0] * b[0] + a[1] * b[2],
        a[0] * b[1] + a[1] * b[3],
        a[2] * b[0] + a[3] * b[2],
        a[2] * b[1] + a[3] * b[3],
        a[4] * b[0] + a[5] * b[2] + b[4],
        a[4] * b[1] + a[5] * b[3] + b[5],
    ]


def walk(owner, resources, ctm, page_no, height, out):
    stack = []
    xobjects = resources.get("/XObject", {}) if resources is not None else {}
    for operands, operator in pikepdf.parse_content_stream(owner):
        op = str(operator)
        if op == "q":
            stack.append(ctm)
        elif op == "Q":
            ctm = stack.pop() if stack else ctm
        elif op == "cm":
            ctm = multiply([float(v) for v in operands], ctm)
        elif op == "Do":
            name = str(operands[0])
            xobject = xobjects.get(name)
            if xobject is None:
                continue
            if xobject.get("/Subtype") == "/Form":
                matrix = [float(v) for v in xobject.get("/Matrix", [1, 0, 0, 1, 0, 0])]
                walk(xobject, xobject.get("/Resources"), multiply(matrix, ctm), page_no, height, out)
                continue
            left = min(ctm[4], ctm[4] + ctm[0])
            bottom = min(ctm[5], ctm[5] + ctm[3])
            out.append(
                f"{page_no} {name} {left:.3f} {height - bottom - abs(ctm[3]):.3f} {abs(ctm[0]):.3f} "
                f"{abs(ctm[3]):.3f} {int(xobject.get('/Width', 0))} {int(xobject.get('/Height', 0))}"
            )


def main():
    pdf = pikepdf.open(sys.argv[1])
    out = []
    for page_no, page in enumerate(pdf.pages, start=1):
        box = [float(v) for v in page.MediaBox]
        walk(page, page.get("/Resources"), [1, 0, 0, 1, 0, 0], page_no, box[3], out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
