"""The lab's screen: touch by xdotool, the on-screen keypads (found and read
off screen grabs), screenshots and crops by ImageMagick."""

import os
import subprocess
import time

from .common import DEADLINE, SCREEN_H, SCREEN_W, LabError

# The shared message box: 750 x 370, centred, framed in white (pen 5).
MESSAGE_BOX = (585, 355, 750, 370)

# On-screen keypads (toolkit Keypads): size, key geometry and the border the
# keypad draws around itself (colour #191532, an outline of its own width and
# height).
KEYPAD_BORDER = bytes((0x19, 0x15, 0x32))
NUMPAD = {"size": (427, 230), "confirm": (323, 157, 100, 70), "bs": (217, 157, 100, 70)}
LETTERPAD = {"size": (785, 295), "confirm": (785 - 90, 220, 80, 65), "bs": (785 - 180, 220, 80, 65)}
LETTER_ROWS = [("1234567890_", 10, 10), ("qwertyuiop", 42, 80), ("asdfghjkl", 62, 150),
               ("zxcvbnm", 106, 220)]


def _numpad_key(digit):
    """Rectangle of a digit key on the numeric keypad (digits in order 1..9, 0)."""
    i = (int(digit) - 1) % 10
    return (5 + 106 * (i % 4), 5 + 76 * (i // 4), 100, 70)


def _letterpad_key(char):
    for chars, x0, y in LETTER_ROWS:
        at = chars.find(char)
        if at >= 0:
            return (x0 + 70 * at, y, 65, 65)
    raise LabError("the letter keypad has no key %r in lower case" % char)


def _center(rect, origin=(0, 0)):
    x, y, w, h = rect
    return (origin[0] + x + w // 2, origin[1] + y + h // 2)


def find_keypad(rgb, width, height):
    """Finds a visible keypad in a screen grab (raw RGB rows, 3 bytes a pixel).

    Returns ("numpad" | "letterpad", (x, y)) of its top-left corner, or None.
    The keypad's outline is exactly its own width and height.
    """
    stride = width * 3
    for kind, pad in (("numpad", NUMPAD), ("letterpad", LETTERPAD)):
        pw, ph = pad["size"]
        line = KEYPAD_BORDER * pw
        column = KEYPAD_BORDER * 1
        at = rgb.find(line)
        while at >= 0:
            y, x = divmod(at // 3, width)
            end = at + pw * 3
            bottom = at + (ph - 1) * stride
            if (at % 3 == 0 and x + pw <= width and y + ph <= height
                    and (x + pw == width or rgb[end:end + 3] != KEYPAD_BORDER)
                    and (x == 0 or rgb[at - 3:at] != KEYPAD_BORDER)
                    and rgb[bottom:bottom + len(line)] == line
                    and all(rgb[at + k * stride:at + k * stride + 3] == column for k in range(ph))):
                return kind, (x, y)
            at = rgb.find(line, at + 1)
    return None


GLYPH_GRID = (10, 14)


def glyph_signature(rgb, width, height):
    """Coverage grid (GLYPH_GRID cells, 0..1) of the bright glyph in a crop
    (raw RGB), cut to the glyph's own bounds; None when the crop is blank."""
    on = [[sum(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]) > 3 * 128 for x in range(width)]
          for y in range(height)]
    rows = [y for y in range(height) if any(on[y])]
    cols = [x for x in range(width) if any(on[y][x] for y in range(height))]
    if not rows:
        return None
    x0, x1, y0, y1 = cols[0], cols[-1] + 1, rows[0], rows[-1] + 1
    gw, gh = GLYPH_GRID
    cells = []
    for j in range(gh):
        ya, yb = y0 + (y1 - y0) * j // gh, max(y0 + (y1 - y0) * (j + 1) // gh, y0 + (y1 - y0) * j // gh + 1)
        for i in range(gw):
            xa, xb = x0 + (x1 - x0) * i // gw, max(x0 + (x1 - x0) * (i + 1) // gw, x0 + (x1 - x0) * i // gw + 1)
            cells.append(sum(on[y][x] for y in range(ya, yb) for x in range(xa, xb)) / ((yb - ya) * (xb - xa)))
    return cells


def _reference_digits(pixel_size):
    """Signatures of the digits 0-9 drawn in the desktop's sans-serif font."""
    font = subprocess.run(["fc-match", "sans-serif", "-f", "%{file}"], stdout=subprocess.PIPE,
                          text=True).stdout.strip()
    refs = []
    for digit in range(10):
        args = ["convert", "-background", "black", "-fill", "white", "-pointsize", str(pixel_size)]
        args += (["-font", font] if font else []) + ["label:%d" % digit, "-depth", "8", "ppm:-"]
        ppm = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        header = ppm.split(b"\n", 3)  # P6, size, maxval, pixels
        w, h = (int(v) for v in header[1].split())
        refs.append(glyph_signature(header[3], w, h))
    return refs


def match_digits(signatures, references):
    """The digit each signature shows: the closest references, each digit once."""
    pairs = sorted((sum(abs(a - b) for a, b in zip(sig, ref)), k, d)
                   for k, sig in enumerate(signatures) for d, ref in enumerate(references))
    digits, used = [None] * len(signatures), set()
    for _, k, d in pairs:
        if digits[k] is None and d not in used:
            digits[k] = d
            used.add(d)
    return digits


class ScreenMixin:
    """Touch and pictures of a Lab (needs self.screen and self.display)."""

    # ---- touch
    def x_env(self):
        """The environment for an X client on the lab's display."""
        if self.screen != "xvfb" or not self.display:
            raise LabError("no screen: the lab runs offscreen or is not started")
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def _xdotool(self, *args):
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.x_env(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        if done.returncode != 0:
            raise LabError("xdotool %s: %s" % (" ".join(map(str, args[:6])), done.stderr.strip()))
        return done.stdout

    @staticmethod
    def _check_point(x, y):
        if not (0 <= x < SCREEN_W and 0 <= y < SCREEN_H):
            raise LabError("(%s, %s) is off the screen" % (x, y))
        return int(x), int(y)

    def tap(self, x, y, hold_ms=60):
        """A short touch at (x, y)."""
        x, y = self._check_point(x, y)
        self._xdotool("mousemove", x, y, "mousedown", 1, "sleep", hold_ms / 1000.0, "mouseup", 1)

    def long_press(self, x, y, ms=1500):
        self.tap(x, y, hold_ms=ms)

    def double_tap(self, x, y, gap_ms=100, hold_ms=40):
        """Two taps at (x, y), gap_ms between the release and the second touch."""
        x, y = self._check_point(x, y)
        self._xdotool("mousemove", x, y, "mousedown", 1, "sleep", hold_ms / 1000.0, "mouseup", 1,
                      "sleep", gap_ms / 1000.0, "mousedown", 1, "sleep", hold_ms / 1000.0, "mouseup", 1)

    def drag(self, start, end, steps=10, ms=300):
        """Touch at start, `steps` intermediate moves over `ms`, release at end."""
        x0, y0 = self._check_point(*start)
        x1, y1 = self._check_point(*end)
        pause = ms / 1000.0 / (steps + 1)
        args = ["mousemove", x0, y0, "mousedown", 1]
        for i in range(1, steps + 1):
            f = i / (steps + 1)
            args += ["sleep", pause, "mousemove", round(x0 + (x1 - x0) * f), round(y0 + (y1 - y0) * f)]
        args += ["sleep", pause, "mousemove", x1, y1, "sleep", 0.03, "mouseup", 1]
        self._xdotool(*args)

    def find_keypad(self):
        """("numpad" | "letterpad", (x, y)) of the visible keypad, or None."""
        width, height, rgb = self.grab_rgb()
        return find_keypad(rgb, width, height)

    def _wait_keypad(self, timeout):
        """The visible keypad (see find_keypad); timeout 0 looks once."""
        found = [self.find_keypad()]
        if found[0] is None and timeout > 0:
            def shows():
                found[0] = self.find_keypad()
                return found[0] is not None
            try:
                self.wait_until(shows, timeout, "a keypad on the screen")
            except LabError:
                pass
        if found[0] is None:
            raise LabError("no keypad on the screen")
        return found[0]

    def numpad_digits(self, origin=None):
        """The digits on the numeric keypad's ten digit keys in reading order
        (a password field's keypad shuffles them), read off the screen."""
        if origin is None:
            kind, origin = self._wait_keypad(0)
            if kind != "numpad":
                raise LabError("the keypad that shows is not the numeric one")
        width, height, rgb = self.grab_rgb((origin[0], origin[1], NUMPAD["size"][0], NUMPAD["size"][1]))
        signatures = []
        for i in range(10):
            x, y, w, h = _numpad_key((i + 1) % 10)
            x, y, w, h = x + 8, y + 6, w - 16, h - 12  # inside the rounded corners
            crop = b"".join(rgb[((y + r) * width + x) * 3:((y + r) * width + x + w) * 3] for r in range(h))
            signatures.append(glyph_signature(crop, w, h))
        if any(sig is None for sig in signatures):
            raise LabError("a digit key of the keypad shows nothing")
        if self._digit_refs is None:
            self._digit_refs = _reference_digits(27)
        return match_digits(signatures, self._digit_refs)

    def type_digits(self, text, confirm=True, timeout=DEADLINE):
        """Types digits (on the letter keypad also lower-case letters and '_')
        on the keypad that shows, then taps Confirm. The numeric keypad's
        digits are read off the screen, so a password keypad works too."""
        kind, origin = self._wait_keypad(timeout)
        if kind == "numpad":
            order = self.numpad_digits(origin)
        for char in str(text):
            if kind == "numpad":
                if not char.isdigit():
                    raise LabError("the numeric keypad has no key %r" % char)
                rect = _numpad_key((order.index(int(char)) + 1) % 10)
            else:
                rect = _letterpad_key(char)
            self.tap(*_center(rect, origin))
            time.sleep(0.05)
        if confirm:
            self.tap(*_center((NUMPAD if kind == "numpad" else LETTERPAD)["confirm"], origin))
        return kind, origin

    def keypad_key(self, index):
        """Taps numeric keypad key by position: 0-9 the digit keys in reading
        order, 10 Confirm, 11 BS."""
        kind, origin = self._wait_keypad(0)
        if kind != "numpad":
            raise LabError("no numeric keypad on the screen")
        rect = NUMPAD["confirm"] if index == 10 else NUMPAD["bs"] if index == 11 else \
            _numpad_key((index + 1) % 10)
        self.tap(*_center(rect, origin))

    # ---- pictures
    def screenshot(self, file):
        """The whole screen as a picture file (the format from its name)."""
        os.makedirs(os.path.dirname(os.path.abspath(file)), exist_ok=True)
        done = subprocess.run(["import", "-window", "root", file], env=self.x_env(),
                              stderr=subprocess.PIPE, text=True, timeout=60)
        if done.returncode != 0:
            raise LabError("screenshot failed: %s" % done.stderr.strip())
        return file

    @staticmethod
    def crop(source, box, file):
        """Cuts box (x, y, w, h) out of picture source into file."""
        x, y, w, h = box
        done = subprocess.run(["convert", source, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", file],
                              stderr=subprocess.PIPE, text=True, timeout=60)
        if done.returncode != 0:
            raise LabError("crop failed: %s" % done.stderr.strip())
        return file

    def grab_rgb(self, box=None):
        """(width, height, bytes) of the screen or of box (x, y, w, h): raw
        RGB rows, 3 bytes a pixel."""
        args = ["import", "-window", "root"]
        w, h = SCREEN_W, SCREEN_H
        if box:
            x, y, w, h = box
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        done = subprocess.run(args + ["-depth", "8", "rgb:-"], env=self.x_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0 or len(done.stdout) != w * h * 3:
            raise LabError("screen grab failed: %s" % done.stderr.decode(errors="replace").strip())
        return w, h, done.stdout

    def message_box_shown(self, dark_inside=False):
        """True while the shared message box (MESSAGE_BOX) is on the screen:
        its white frame, and with dark_inside its dark inside too (where the
        screen behind it is white)."""
        w, h, rgb = self.grab_rgb(MESSAGE_BOX)

        def white(x, y):
            i = (y * w + x) * 3
            return min(rgb[i:i + 3]) >= 235

        def dark(x, y):
            i = (y * w + x) * 3
            return max(rgb[i:i + 3]) < 120
        return (all(white(1, y) for y in range(20, h - 20, 30)) and all(white(x, 1) for x in range(30, w - 30, 60))
                and (not dark_inside or all(dark(12, y) for y in range(20, h - 20, 30))))

    def pixel(self, x, y):
        """(r, g, b) of one screen pixel."""
        return tuple(self.grab_rgb((x, y, 1, 1))[2])

    # ---- waiting for the screen
    def settle(self, box=None, before=None, what="the screen to settle", timeout=DEADLINE):
        """Waits until the screen (or box) differs from `before` (a grab_rgb
        result; None: any picture) and holds still between two grabs;
        returns the settled grab."""
        last = [None]

        def settled():
            now = self.grab_rgb(box)
            done = now != before and now == last[0]
            last[0] = now
            return done
        self.wait_until(settled, timeout, what)
        return last[0]

    def tap_and_settle(self, point, box=None, what="the screen after the tap", timeout=DEADLINE):
        """Taps point and waits until box shows something else and holds still."""
        before = self.grab_rgb(box)
        self.tap(*point)
        return self.settle(box, before, what, timeout)
