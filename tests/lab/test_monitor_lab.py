#!/usr/bin/env python3
"""The monitor lab drives the real monitor: touch shows the menu column, an
input pulse runs the Standard cycle on the simulated board, settings given to
the lab reach the monitor, keypads are found and typed on, gestures arrive as
a person's, two labs bind the same fixed port side by side, and nothing the
lab started outlives it.

Usage: test_monitor_lab.py BUILD_DIR [unittest arguments, e.g. CycleTest]
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import DEADLINE, Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP, EJECTOR = 1, 2  # output bits
MENU_COLUMN = (1680, 0, 240, 560)
PASSWORD_BOX = (590, 360, 740, 360)


def changed_share(a, b):
    """Share of pixels that differ between two raw RGB grabs of one size."""
    n = len(a) // 3
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]) / n


def assert_all_ended(test, pids):
    try:
        monitor_lab.wait_until(lambda: not any(monitor_lab.alive(p) for p in pids)
                               and not monitor_lab.children_of(os.getpid()), 120, "every process to end")
    except monitor_lab.LabError:
        pass  # named below
    test.assertEqual([p for p in pids if monitor_lab.alive(p)], [], "processes left running")
    test.assertEqual(monitor_lab.children_of(os.getpid()), [], "children of the test left running")


class CycleTest(unittest.TestCase):
    def test_touch_and_standard_cycle(self):
        # Alarm contact not inverted (the factory set inverts it), product
        # and mold delays 0.2 s and 0.3 s, the cycle counters preset.
        lab = Lab(BUILD, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]},
                  count={"list_allcyclenum": [5, 5, 0, 0, 0, 0, 0, 0]}, config={"site": "lab"})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.start()
            print("isolation:", lab.isolation, "display:", lab.display)
            pids = lab.pids()
            names = ["xvfb", "iosim", "monitor"] + (["namespaces"] if lab.isolation == "namespaces" else [])
            self.assertTrue(all(lab.pid(n) in pids for n in names), pids)
            self.assertEqual([r[2:] for r in lab.records()], [("程序启动，相机数2", "info")])
            self.assertEqual(lab.sysparam_fields("system7")[6], 0)
            self.assertEqual(lab.config().get("site"), "lab", "kept beside the monitor's own keys")
            self.assertIn("version", lab.config())

            # The menu column is hidden at start; a touch in a camera view shows it.
            before = lab.grab_rgb(MENU_COLUMN)[2]
            lab.screenshot(os.path.join(SHOTS, "cycle-start.png"))
            lab.tap(960, 540)
            lab.wait_until(lambda: changed_share(before, lab.grab_rgb(MENU_COLUMN)[2]) > 0.3, DEADLINE,
                           "the menu column")
            lab.settle(MENU_COLUMN, what="the menu column painted through")
            shot = lab.screenshot(os.path.join(SHOTS, "cycle-menu.png"))
            lab.crop(shot, MENU_COLUMN, os.path.join(SHOTS, "cycle-menu-column.png"))

            # Idle: outputs 4..7 closed contacts, clamp, ejector, alarm off.
            idle = lab.wait_output(lambda w: True)
            self.assertEqual(idle.word & 0xff, 0xf0)
            rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP)
            ejector_free = lab.wait_output(lambda w: not w & EJECTOR, since=cut.t)
            clamp_free = lab.wait_output(lambda w: not w & CLAMP, since=cut.t)
            words = [w.word for w in lab.output_words(since=rise)]
            steps = [w for i, w in enumerate(words) if i == 0 or w != words[i - 1]]
            # The input cuts clamp and ejector at once (one word), frees the
            # ejector after the product delay, then the clamp after the mold
            # delay; how late on a busy machine is no matter of this test.
            self.assertEqual(steps, [0xf3, 0xf1, 0xf0], [hex(w) for w in words])
            self.assertGreater(ejector_free.t - rise, 0.15, "the ejector held for the product delay")
            self.assertGreater(clamp_free.t - rise, 0.4, "the clamp held for both delays")
            self.assertEqual(lab.input_words(since=rise)[-1].word, 0, "the pulse ended")

            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 6, DEADLINE, "the count")
            self.assertEqual(lab.count_values()["list_allcyclenum"], [6, 6, 0, 0, 0, 0, 0, 0])
            lab.stop()
        self.assertEqual(lab.monitor_exit, 128 + signal.SIGINT, "stopped in order by SIGINT, not killed or crashed")
        assert_all_ended(self, pids)
        self.assertFalse(os.path.exists(lab.folder), "the folder is removed unless kept")

    def test_camera_files(self):
        # One camera from simcamera.json; the control file loses it while
        # the monitor runs.
        camera = {"serial": "SIMCAM0007", "color": False, "width": 320, "height": 240, "fps": 10}
        with Lab(BUILD, simcamera={"pluginName": "SimCamera", "simulated": False, "cameras": [camera]}) as lab:
            lab.start()
            self.assertEqual([r[2] for r in lab.records(type="info")], ["程序启动，相机数1"])
            log = os.path.join("Plugins", "Cameras", "simcamera.log")
            self.assertFalse(any("SIMCAM0007 lost" in line for line in lab.file_lines(log)))
            lab.set_simcamera_control({"lost": ["SIMCAM0007"]})
            lab.wait_until(lambda: any("SIMCAM0007 lost" in line for line in lab.file_lines(log)), DEADLINE,
                           "the camera reported lost")
            with self.assertRaises(monitor_lab.LabError):
                lab.set_count({"list_allnum": [0] * 8})  # read at start only


class KeypadTest(unittest.TestCase):
    def test_found_in_screen_grabs(self):
        # A grey 1920x1080 screen with outlines drawn like the keypads do.
        def screen(outlines):
            w, h = 1920, 1080
            rgb = bytearray(b"\x40\x40\x40" * (w * h))
            for x0, y0, pw, ph in outlines:
                for x in range(x0, x0 + pw):
                    for y in (y0, y0 + ph - 1):
                        rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] = monitor_lab.KEYPAD_BORDER
                for y in range(y0, y0 + ph):
                    for x in (x0, x0 + pw - 1):
                        rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] = monitor_lab.KEYPAD_BORDER
            return bytes(rgb)

        cases = [
            ([(830, 480, 427, 230)], ("numpad", (830, 480))),
            ([(0, 785, 785, 295)], ("letterpad", (0, 785))),
            ([(1493, 0, 427, 230)], ("numpad", (1493, 0))),
            ([(100, 100, 426, 230)], None),      # one pixel too narrow
            ([(100, 100, 427, 200)], None),      # too short
            ([(100, 100, 600, 230)], None),      # a longer line is no keypad
            ([], None),
        ]
        for outlines, expected in cases:
            with self.subTest(outlines=outlines):
                self.assertEqual(monitor_lab.find_keypad(screen(outlines), 1920, 1080), expected)

    def test_password_typed_on_shuffled_keypad(self):
        # With password protection the settings ask for a password: its
        # field brings up the numeric keypad with the digits shuffled.
        login_text = (680, 1015, 160, 55)  # "not logged in" red, logged in green

        def login_colours():
            w, h, rgb = lab.grab_rgb(login_text)
            px = [tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]
            return (sum(1 for r, g, b in px if r > 180 and g < 90 and b < 90),
                    sum(1 for r, g, b in px if g > 180 and r < 90 and b < 90))

        with Lab(BUILD, sysparam={"isPswUsed": "1", "password": "123456"}) as lab:
            lab.start()
            menu = lab.grab_rgb(MENU_COLUMN)[2]
            lab.tap(960, 540)
            lab.wait_until(lambda: changed_share(menu, lab.grab_rgb(MENU_COLUMN)[2]) > 0.3, DEADLINE, "the menu")
            lab.settle(MENU_COLUMN, what="the menu painted through")
            box = lab.grab_rgb(PASSWORD_BOX)[2]
            lab.tap(1800, 288)  # settings
            lab.wait_until(lambda: changed_share(box, lab.grab_rgb(PASSWORD_BOX)[2]) > 0.3, DEADLINE, "the password box")
            lab.settle(PASSWORD_BOX, what="the password box painted through")
            self.assertIsNone(lab.find_keypad())
            red, green = login_colours()
            self.assertTrue(red > 50 and green == 0, (red, green))

            lab.tap(1004, 450)  # the password field
            kind, origin = lab._wait_keypad(30)
            self.assertEqual(kind, "numpad")
            self.assertEqual(sorted(lab.numpad_digits()), list(range(10)))
            field = (origin[0], origin[1] - 60, 340, 50)
            before = lab.grab_rgb(field)[2]
            lab.keypad_key(0)
            lab.keypad_key(5)
            lab.settle(field, (field[2], field[3], before), "the dots typed")
            lab.screenshot(os.path.join(SHOTS, "keypad-password.png"))
            self.assertGreater(changed_share(before, lab.grab_rgb(field)[2]), 0.005, "dots typed")
            lab.keypad_key(10)  # Confirm: the keypad goes, the wrong password is refused
            lab.wait_until(lambda: lab.find_keypad() is None, DEADLINE, "the keypad to close")
            lab.settle(PASSWORD_BOX, what="the password box after the refusal")
            self.assertEqual(login_colours()[1], 0)

            lab.tap(1004, 450)
            lab.type_digits("123456")  # shuffled again: read off the keys
            lab.wait_until(lambda: login_colours()[1] > 50, DEADLINE, "the login")
            lab.screenshot(os.path.join(SHOTS, "keypad-logged-in.png"))
            red, green = login_colours()
            self.assertTrue(green > 50 and red == 0, (red, green))


class GestureTest(unittest.TestCase):
    """The gestures arrive on the screen as a person's would: an X client's
    window over the monitor records every button and motion event."""

    EVENT = re.compile(r"^(ButtonPress|ButtonRelease|MotionNotify) event.*\n.*time (\d+), .*root:\((-?\d+),(-?\d+)\)",
                       re.M)

    def test_tap_long_press_double_tap_and_drag(self):
        with Lab(BUILD) as lab:
            lab.start()
            xev = subprocess.Popen(["xev", "-geometry", "1920x1080+0+0", "-event", "button", "-event", "mouse"],
                                   env=lab.x_env(), stdout=subprocess.PIPE, text=True)
            # xev's output, read as it comes (it flushes after each event).
            lines, taken = [], [0]
            def read():
                for line in xev.stdout:
                    lines.append(line)
            reader = threading.Thread(target=read, daemon=True)
            reader.start()

            def events():
                return self.EVENT.findall("".join(lines[taken[0]:]))
            try:
                lab.wait_until(lambda: subprocess.run(
                    ["xdotool", "search", "--onlyvisible", "--name", "Event Tester"], env=lab.x_env(),
                    stdout=subprocess.DEVNULL).returncode == 0, 30, "xev's window over the monitor")
                # The window takes events once a move over it arrives.
                probe = [0]

                def moved():
                    probe[0] = 1 - probe[0]
                    subprocess.run(["xdotool", "mousemove", str(10 + probe[0]), "10"], env=lab.x_env(), check=True)
                    return events()
                lab.wait_until(moved, DEADLINE, "xev to take events")
                taken[0] = len(lines)
                lab.tap(100, 200, hold_ms=100)
                lab.long_press(1919, 1079, ms=600)
                lab.double_tap(300, 400, gap_ms=150)
                lab.drag((500, 500), (900, 700), steps=4, ms=200)
                lab.wait_until(lambda: sum(e[0] == "ButtonRelease" for e in events()) >= 5, DEADLINE,
                               "every gesture's events")
            finally:
                xev.terminate()
                xev.wait(timeout=30)
                reader.join(30)
                out = "".join(lines[taken[0]:])
        short = {"ButtonPress": "press", "ButtonRelease": "release", "MotionNotify": "move"}
        events = [(short[kind], int(t), (int(x), int(y))) for kind, t, x, y in self.EVENT.findall(out)]
        buttons = [e for e in events if e[0] != "move"]
        self.assertEqual([e[0] for e in buttons], ["press", "release"] * 5, out[-2000:])
        times = [e[1] for e in buttons]
        where = [e[2] for e in buttons]
        self.assertEqual(where, [(100, 200)] * 2 + [(1919, 1079)] * 2 + [(300, 400)] * 4
                         + [(500, 500), (900, 700)])
        # Held at least as long as asked (X server times); how much longer
        # depends on how busy the machine is.
        self.assertGreaterEqual(times[1] - times[0], 80, "tap held about 100 ms")
        self.assertGreaterEqual(times[3] - times[2], 580, "long press held about 600 ms")
        self.assertGreaterEqual(times[6] - times[5], 130, "double tap gap about 150 ms")
        drag_at = events.index(buttons[8])
        path = [e[2] for e in events[drag_at + 1:events.index(buttons[9])]]
        self.assertEqual(len(path), 5, "four intermediate moves and the end")
        self.assertEqual(path[-1], (900, 700))
        self.assertEqual(path, sorted(path), "the path runs from start to end")
        self.assertGreaterEqual(times[9] - times[8], 200, "the drag takes about 200 ms")


class PortsTest(unittest.TestCase):
    """Two labs side by side, both with a server on fixed port 10100 (the
    monitor's own where it listens there, else a small stand-in) and, in
    namespaces, a shared-memory segment with the same fixed key."""

    LISTENER = r"""
import ctypes, socket, sys, time
libc = ctypes.CDLL(None, use_errno=True)
shm = -1
if sys.argv[2] == "shm":
    shm = libc.shmget(0x4D4C4142, 4096, 0o1000 | 0o2000 | 0o600)  # IPC_CREAT | IPC_EXCL
    if shm < 0:
        sys.exit("shmget: errno %d" % ctypes.get_errno())
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as servers do: past TIME_WAIT
try:
    s.bind(("127.0.0.1", 10100))
except OSError:
    print("taken", flush=True)  # the monitor serves the port
    while True:
        time.sleep(60)
s.listen(4)
print("listening", flush=True)
while True:
    c, _ = s.accept()
    c.recv(4096)
    body = sys.argv[1].encode()
    c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    c.close()
"""

    @staticmethod
    def port_owners(lab, port):
        """Ids of the processes that hold a socket listening on port in the lab."""
        out = lab.run_in_ns(["ss", "-Hltnp", "sport = :%d" % port], stdout=subprocess.PIPE, text=True).stdout
        return {int(pid) for pid in re.findall(r"pid=(\d+)", out)}

    def test_two_labs_share_the_fixed_port(self):
        results, errors, pids = {}, [], []
        # Isolated labs hold the port until both have served on it.
        holding = {"lab-a": threading.Event(), "lab-b": threading.Event()}

        def hold(lab, name):
            holding[name].set()
            if lab.isolation == "namespaces":
                other = holding["lab-b" if name == "lab-a" else "lab-a"]
                monitor_lab.wait_until(other.is_set, 120, "the other lab to hold the port")

        def run(name):
            try:
                with Lab(BUILD) as lab:
                    lab.start()
                    listener = lab.run_in_ns(
                        [sys.executable, "-c", self.LISTENER, name,
                         "shm" if lab.isolation == "namespaces" else "-"],
                        wait=False, stdout=subprocess.PIPE, text=True)
                    state = listener.stdout.readline().strip()
                    held_from = time.monotonic()
                    if state == "taken":
                        self.assertIn(lab.pid("monitor"), self.port_owners(lab, 10100), "its own monitor")
                        answers = [lab.http_get(10100, "/")[0] for _ in range(3)]
                        hold(lab, name)
                        answers.append(lab.http_get(10100, "/")[0])
                        self.assertTrue(all(isinstance(a, int) for a in answers))
                    else:
                        self.assertEqual(state, "listening")
                        answers = [lab.http_get(10100, "/")[2] for _ in range(3)]
                        hold(lab, name)
                        answers.append(lab.http_get(10100, "/")[2])
                        self.assertEqual(answers, [name.encode()] * 4, "each lab reaches its own server")
                    results[name] = (lab.isolation, held_from, time.monotonic(), state)
                    pids.extend(lab.pids())
            except Exception as error:  # reported by the main thread
                errors.append("%s: %r" % (name, error))

        threads = [threading.Thread(target=run, args=(n,)) for n in ("lab-a", "lab-b")]
        for t in threads:
            t.start()
        for t in threads:
            t.join(180)
        self.assertEqual(errors, [])
        (iso, a0, a1, served), (iso_b, b0, b1, _) = results["lab-a"], results["lab-b"]
        self.assertEqual(iso, iso_b, "labs side by side are isolated alike")
        print("isolation:", iso, "port 10100 served by:", "the monitor" if served == "taken" else "a stand-in")
        overlap = min(a1, b1) - max(a0, b0)
        if iso == "namespaces":
            self.assertGreater(overlap, 0, "both held port 10100 at the same time")
        else:
            self.assertLessEqual(overlap, 0, "the host lock keeps them apart")
        assert_all_ended(self, pids)


if __name__ == "__main__":
    unittest.main(verbosity=2)
