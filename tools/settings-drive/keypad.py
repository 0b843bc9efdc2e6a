#!/usr/bin/env python3
"""Finds the on-screen numeric keypad in a screenshot and tells where its
keys are.

    keypad.py locate SHOT.ppm            -> "X Y" of the keypad's origin
    keypad.py learn SHOT.ppm REF         -> stores the glyphs of the ten digit
                                            keys of the keypad in SHOT (keys in
                                            the fixed order 1..9, 0) in REF
    keypad.py click SHOT.ppm REF DIGITS  -> one "X Y" screen point per digit
                                            of DIGITS on the keypad in SHOT
                                            (whatever order its keys are in)
    keypad.py confirm SHOT.ppm           -> "X Y" of the keypad's Confirm key

The keypad is 4 x 3 keys of 100 x 70 pixels, 106 and 76 pixels apart, 5
pixels from its corner; dark keys on a light frame. Screenshots are binary
PPM files (convert shot.png ppm:shot.ppm).
"""
import json
import sys


def load(path):
    data = open(path, "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    if magic != b"P6" or depth != b"255":
        raise SystemExit(f"{path}: not a binary PPM")
    w, h = map(int, size.split())
    return w, h, pixels


class Shot:
    def __init__(self, path):
        self.w, self.h, self.px = load(path)

    def at(self, x, y):
        if not (0 <= x < self.w and 0 <= y < self.h):
            return (0, 0, 0)
        i = (y * self.w + x) * 3
        return self.px[i], self.px[i + 1], self.px[i + 2]


def dark(p):
    return p[0] < 80 and p[1] < 80 and p[2] < 80


def light(p):
    return p[0] > 180 and p[1] > 180 and p[2] > 170


def key_origin(x, y, index):
    return x + 5 + 106 * (index % 4), y + 5 + 76 * (index // 4)


def is_keypad(shot, x, y):
    for i in range(12):
        kx, ky = key_origin(x, y, i)
        if not (dark(shot.at(kx + 10, ky + 10)) and dark(shot.at(kx + 90, ky + 60))
                and dark(shot.at(kx + 3, ky + 35)) and dark(shot.at(kx + 96, ky + 35))):
            return False
        if not (light(shot.at(kx + 10, ky - 3)) and light(shot.at(kx - 3, ky + 35))):
            return False
    return True


def locate(shot):
    for y in range(shot.h - 240):
        for x in range(shot.w - 430):
            if light(shot.at(x + 2, y + 2)) and is_keypad(shot, x, y):
                return x, y
    raise SystemExit("no keypad on the screen")


def glyph(shot, x, y, index):
    """The light pixels inside key `index` as a string of 0/1."""
    kx, ky = key_origin(x, y, index)
    return "".join("1" if shot.at(kx + dx, ky + dy)[0] > 140 else "0"
                   for dy in range(8, 62) for dx in range(12, 88))


def centre(x, y, index):
    kx, ky = key_origin(x, y, index)
    return kx + 50, ky + 35


def distance(a, b):
    # The glyph may sit a pixel apart: the best of small shifts counts.
    best = len(a)
    width = 76
    for shift in (-2, -1, 0, 1, 2):
        d = sum(1 for i in range(len(a))
                if a[i] != (b[i + shift] if 0 <= i + shift < len(b) and (i % width) + shift in range(width) else "0"))
        best = min(best, d)
    return best


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    shot = Shot(argv[2])
    x, y = locate(shot)
    if argv[1] == "locate":
        print(x, y)
    elif argv[1] == "learn":
        digits = "1234567890"
        json.dump({d: glyph(shot, x, y, i) for i, d in enumerate(digits)}, open(argv[3], "w"))
    elif argv[1] == "click":
        ref = json.load(open(argv[3]))
        keys = {i: glyph(shot, x, y, i) for i in range(10)}
        for d in argv[4]:
            index = min(keys, key=lambda i: distance(keys[i], ref[d]))
            print(*centre(x, y, index))
    elif argv[1] == "confirm":
        print(*centre(x, y, 11))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
