#!/usr/bin/env python3
"""Reads the 8-bit RGB and RGBA PNG files the player writes, for the sample game's tests.

  png_pixels.py compare <got> <reference> <tolerance> <share>
      fails when more than <share> of the pixels differ from the reference by more than
      <tolerance> in some channel (or the sizes differ)
  png_pixels.py mean <file> <x> <y> <width> <height>
      prints the mean red, green and blue of a rectangle (x, y from the top left)
"""
import struct
import sys
import zlib


def read_png(path):
    """Width, height and rows of (r, g, b) tuples, top row first."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG file")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body[:13])
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError("%s: only 8-bit RGB or RGBA without interlacing" % path)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def compare(got_path, want_path, tolerance, share):
    gw, gh, got = read_png(got_path)
    ww, wh, want = read_png(want_path)
    if (gw, gh) != (ww, wh):
        print("size %dx%d, the reference is %dx%d" % (gw, gh, ww, wh))
        return 1
    differing, worst = 0, [0, 0, 0]
    for y in range(gh):
        for x in range(gw):
            d = [abs(p - q) for p, q in zip(got[y][x], want[y][x])]
            if max(d) > tolerance:
                differing += 1
                worst = [max(w, e) for w, e in zip(worst, d)]
    allowed = int(gw * gh * share)
    print("%d of %d pixels beyond a difference of %d (at most %d allowed); largest differences %s" %
          (differing, gw * gh, tolerance, allowed, " ".join(map(str, worst))))
    return 0 if differing <= allowed else 1


def mean(path, x, y, width, height):
    _, _, rows = read_png(path)
    pixels = [rows[j][i] for j in range(y, y + height) for i in range(x, x + width)]
    print(" ".join("%.1f" % (sum(p[c] for p in pixels) / len(pixels)) for c in range(3)))
    return 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) == 5 and args[0] == "compare":
        sys.exit(compare(args[1], args[2], int(args[3]), float(args[4])))
    if len(args) == 6 and args[0] == "mean":
        sys.exit(mean(args[1], *map(int, args[2:])))
    sys.exit(__doc__)
