#!/usr/bin/env python3
"""Resident memory and start-up time of the real monitor.

Starts the real mold_monitor in a monitor lab (a temporary installation folder
copied from BUILD/stage, the simulated IO board, N simulated grey or colour
cameras of the given frame size, `--templates K` template files per camera for
the mold detection, generated, different for every camera), waits until it is idle for `--idle` seconds
and prints its resident memory (VmRSS, the peak VmHWM, and the anonymous part
RssAnon) and its start-up time: from the start of the process to its start
record in RECORD.db (the ready line; the window and the camera views are made
by then).

With --screens (needs Xvfb: no --offscreen) it then opens and closes the
settings window, the region editor and the statistics screen once each by
touch, as an operator does, shows every camera again ("多屏显示"), waits
`--settle` seconds and measures again.
Screenshots of each step go to --shots when given (look at them: a tap that
missed shows there).

With --runs R the whole measurement runs R times (each in a new lab) and
every run is printed; --build may be given more than once to compare builds
in one sitting (runs alternate between them, so both see the same load).

    python3 tools/monitor-memory/monitor_memory.py --build build \\
        --cameras 8 --size 2448x2048 --templates 20 --screens

Output: one line per run and measurement, e.g.
    build=build cameras=8 size=2448x2048 templates=20 run=1 at=idle60s
        startup_ms=2510 VmRSS_MiB=1420.3 VmHWM_MiB=1488.0 RssAnon_MiB=1380.1
"""

import argparse
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "monitor-lab"))

from monitor_lab import DEADLINE, Lab, wait_until  # noqa: E402

# Screen points (1920x1080). A touch in a view shows the menu column on the
# right: 76-pixel buttons one pixel apart.
CAMERA_VIEW = (500, 500)
MENU_LOGO = (1690, 50)
MENU_MULTI = (1800, 134)        # "多屏显示": every camera again
MENU_SETTINGS = (1800, 287)      # "系统参数"
MENU_REGIONS = (1800, 442)       # "区域设置"
MENU_STATISTICS = (1800, 519)    # production statistics


def grey_bmp(width, height, seed):
    """An 8-bit grey BMP (256-entry grey colour table) of width x height with
    a pattern that differs by seed, as bytes."""
    stride = (width + 3) & ~3
    palette = b"".join(bytes((v, v, v, 0)) for v in range(256))
    offset = 14 + 40 + len(palette)
    size = offset + stride * height
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, stride * height, 2835, 2835, 256, 0)
    rows = []
    pad = b"\0" * (stride - width)
    for y in range(height):
        # Stripes whose period and phase depend on the seed: every template
        # differs from the others.
        period = 16 + seed % 13
        v = (y // period * 37 + seed * 11 + seed // 1000 * 101) & 0xFF
        row = bytes(((x // period * 53 + v) & 0xFF) for x in range(0, width, 64))
        line = b"".join(bytes((b,)) * 64 for b in row)[:width]
        rows.append(line + pad)
    return header + info + palette + b"".join(rows)


def prepare(lab, cameras, width, height, templates, colour):
    lab.set_simcamera({"pluginName": "SimCamera", "simulated": False, "cameras": [
        {"serial": "SIMCAM%04d" % (c + 1), "width": width, "height": height, "color": colour, "fps": 10}
        for c in range(cameras)]})
    lab.set_sysparam_fields("system7", {1: 1 if colour else 0})
    if templates > 0:
        lab.set_sysparam_fields("system2", {1: max(templates, 1)})
        if colour:
            raise SystemExit("generated templates are grey: leave out --colour or --templates")
        # Every camera gets templates of its own, as cameras on different
        # parts of a mold have (identical files would let identical models
        # be shared and flatter the figure).
        for c in range(cameras):
            folder = lab.path("cammer%d2" % (c + 1))
            os.makedirs(folder, exist_ok=True)
            for k in range(templates):
                with open(os.path.join(folder, "template%d.bmp" % k), "wb") as f:
                    f.write(grey_bmp(width, height, c * 1000 + k))


def status(pid):
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"):
                out[key] = int(value.split()[0]) / 1024.0
    return out


def monitor_pid(lab):
    """The monitor's own process (the lab starts it through exec chains)."""
    for pid in [lab.pid("monitor")] + lab.pids():
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip().startswith("mold_monitor"):
                    return pid
        except OSError:
            continue
    raise SystemExit("the monitor's process was not found")


def startup_ms(lab, pid, ready_boottime):
    with open("/proc/%d/stat" % pid) as f:
        started = int(f.read().rsplit(")", 1)[1].split()[19]) / os.sysconf("SC_CLK_TCK")
    return (ready_boottime - started) * 1000.0


def shot(lab, shots, name):
    if shots:
        os.makedirs(shots, exist_ok=True)
        lab.screenshot(os.path.join(shots, "%s.png" % name))


def changed(before, after):
    return sum(1 for a, b in zip(before, after) if a != b) / max(1, len(before))


def tap_and_wait_change(lab, point, box, what, timeout=30):
    """Taps point and waits until the screen area box changes (the screen
    answered)."""
    before = lab.grab_rgb(box)[2]
    lab.tap(*point)
    lab.wait_until(lambda: changed(before, lab.grab_rgb(box)[2]) > 0.01, timeout, what)
    time.sleep(0.5)  # the rest of the paint


def menu_shows(lab):
    """The menu column is on the screen: its logo's blue background."""
    r, g, b = lab.pixel(*MENU_LOGO)[:3]
    return b > r + 40


def open_close_screens(lab, shots, close_points):
    full = (0, 0, 1920, 1080)
    for name, point in (("settings", MENU_SETTINGS), ("regions", MENU_REGIONS), ("statistics", MENU_STATISTICS)):
        if not menu_shows(lab):
            lab.tap(*CAMERA_VIEW)
            lab.wait_until(lambda: menu_shows(lab), DEADLINE, "the menu column")
            time.sleep(0.5)
        tap_and_wait_change(lab, point, full, "the %s screen" % name)
        shot(lab, shots, "%s-open" % name)
        for step, close in enumerate(close_points[name]):
            tap_and_wait_change(lab, close, full, "the %s screen to close (step %d)" % (name, step + 1))
            shot(lab, shots, "%s-close%d" % (name, step + 1))
        shot(lab, shots, "%s-closed" % name)
    # Touching a view showed that camera alone: back to every camera, as at
    # the start, so that both measurements show the same views.
    if not menu_shows(lab):
        lab.tap(*CAMERA_VIEW)
        lab.wait_until(lambda: menu_shows(lab), DEADLINE, "the menu column")
        time.sleep(0.5)
    tap_and_wait_change(lab, MENU_MULTI, full, "every camera on the screen")
    shot(lab, shots, "all-cameras-again")


# Where each screen is closed, in order (see the screenshots).
CLOSE_POINTS = {
    "settings": [(1710, 955)],
    "regions": [(1800, 337)],
    "statistics": [(1485, 34)],
}


def measure(build, args, run):
    width, height = (int(v) for v in args.size.lower().split("x"))
    label = "build=%s cameras=%d size=%dx%d templates=%d run=%d" % (
        build, args.cameras, width, height, args.templates, run)
    with Lab(build, screen="offscreen" if args.offscreen else "xvfb", start_timeout=args.start_timeout) as lab:
        prepare(lab, args.cameras, width, height, args.templates, args.colour)
        lab.start()
        ready = time.clock_gettime(time.CLOCK_BOOTTIME)
        pid = monitor_pid(lab)
        start = startup_ms(lab, pid, ready)
        shot(lab, args.shots, "started-run%d" % run)
        time.sleep(args.idle)
        lines = []

        def report(at):
            s = status(pid)
            lines.append("%s at=%s startup_ms=%.0f VmRSS_MiB=%.1f VmHWM_MiB=%.1f RssAnon_MiB=%.1f RssFile_MiB=%.1f" % (
                label, at, start, s["VmRSS"], s["VmHWM"], s.get("RssAnon", 0), s.get("RssFile", 0)))
            print(lines[-1], flush=True)

        report("idle%ds" % args.idle)
        if args.screens:
            open_close_screens(lab, args.shots, CLOSE_POINTS)
            time.sleep(args.settle)
            report("screens+%ds" % args.settle)
        if args.smaps:
            with open("/proc/%d/smaps" % pid) as f, open(args.smaps, "w") as out:
                out.write(f.read())
        if not lab.running():
            raise SystemExit("the monitor ended during the measurement")
        return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", action="append", default=[], help="build folder (more than once: compare)")
    parser.add_argument("--cameras", type=int, default=8)
    parser.add_argument("--size", default="2448x2048", help="frame size WxH")
    parser.add_argument("--templates", type=int, default=0, help="template files per camera (mold detection)")
    parser.add_argument("--colour", action="store_true", help="colour cameras (default grey)")
    parser.add_argument("--idle", type=int, default=60, help="idle seconds before measuring")
    parser.add_argument("--screens", action="store_true", help="open and close the screens, measure again")
    parser.add_argument("--settle", type=int, default=10, help="seconds after the screens before measuring")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--offscreen", action="store_true", help="no Xvfb (no --screens then)")
    parser.add_argument("--shots", help="folder for screenshots of each step")
    parser.add_argument("--smaps", help="file to keep /proc/PID/smaps of the last run in")
    parser.add_argument("--start-timeout", type=float, default=120)
    args = parser.parse_args(argv)
    if args.screens and args.offscreen:
        parser.error("--screens needs the screen: leave out --offscreen")
    builds = args.build or [os.environ.get("MOLD_BUILD", "build")]
    for run in range(1, args.runs + 1):
        for build in builds:
            measure(build, args, run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
