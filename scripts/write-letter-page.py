#!/usr/bin/env python3
"""Writes the emfgen description (tests/tools/emfgen) of a one-page A4 letter to the file
named on the command line. Each text record carries the advances of the font it names,
measured by ImageMagick, as a printer driver's records do, so the page shows what a reader
would see."""
import json
import subprocess
import sys

FACE = "Liberation Serif"
MAGICK_FONT = {400: "Liberation-Serif", 700: "Liberation-Serif-Bold"}
# (x, y, text, height in device pixels, weight); A4 at 300 dpi.
LINES = [
    (250, 260, "Acme Sales Ltd", 42, 700),
    (250, 320, "12 Harbour Road, Portsmouth PO1 3AX", 34, 400),
    (250, 620, "Ms Ann Lee", 38, 400),
    (250, 670, "4 Mill Lane", 38, 400),
    (250, 720, "Bristol BS1 5TT", 38, 400),
    (1700, 900, "28 December 2026", 38, 400),
    (250, 1050, "Dear Ms Lee,", 38, 400),
    (250, 1150, "Thank you for your order of 14 December. The goods left our warehouse", 38, 400),
    (250, 1200, "today and should reach you within three working days.", 38, 400),
    (250, 1300, "Yours sincerely,", 38, 400),
    (250, 1500, "Tom Reed, Sales", 38, 400),
]
EM = 100  # the size at which advances are measured, in pixels


def origin(text, weight):
    """The pen's position after the text: its advance at EM pixels."""
    out = subprocess.run(
        ["convert", "-debug", "annotate", "xc:", "-font", MAGICK_FONT[weight], "-pointsize", str(EM),
         "-annotate", "0", text, "null:"],
        capture_output=True, text=True, check=True).stderr
    for field in out.split(";"):
        if field.strip().startswith("origin:"):
            return float(field.split(":")[1].split(",")[0])
    raise SystemExit("no metrics for %r" % text)


def advance(char, weight, cache={}):
    key = (char, weight)
    if key not in cache:
        # A blank alone draws nothing to measure: it is what it adds between two letters.
        cache[key] = origin("x x", weight) - origin("xx", weight) if char == " " else origin(char, weight)
    return cache[key]


def main(path):
    records = []
    font = None
    for x, y, text, height, weight in LINES:
        if font != (height, weight):
            records.append({"op": "font", "height": -height, "weight": weight, "face": FACE})
            font = (height, weight)
        dx = [round(advance(c, weight) * height / EM) for c in text]
        records.append({"op": "text", "x": x, "y": y, "text": text, "dx": dx})
    records.append({"op": "pen", "width": 4, "color": 0x1F5FA8})
    records.append({"op": "polyline", "points": [[250, 385], [2230, 385]]})
    with open(path, "w") as out:
        json.dump({"records": records}, out, indent=1)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: write-letter-page.py OUT.json")
    main(sys.argv[1])
