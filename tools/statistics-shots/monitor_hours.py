#!/usr/bin/env python3
"""The shift hours through the real monitor's statistics screen, by touch
(xdotool) under Xvfb 1920x1080: menu -> statistics, a camera tab, morning
end 18, Return, YES; then resstatistics.json must hold "morningsEnd": 18.

Runs a copy of the build's staged folder with the simulated IO board (a few
machine cycles are counted first) and the recording command runner.

    python3 tools/statistics-shots/monitor_hours.py [BUILD_DIR] [--display :N] [--shots DIR] [--keep]

Exit status 0 when the file holds the hour, 1 otherwise.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "statistics-crash"))
from statistics_crash import Rig, prepare  # noqa: E402

# Screen positions (1920x1080) of what the script touches.
CAMERA_VIEW = (960, 540)        # a tap on the cameras brings the menu column
MENU_STATISTICS = (1800, 518)   # its statistics button
CAMERA_TAB_1 = (472, 92)        # "1号相机" of the statistics screen's main tabs
MORNING_END_BOX = (692, 34)     # morning-end hour box
RETURN_BUTTON = (1484, 34)
CHOOSE_YES = (800, 640)         # YES of the 750x370 choice box


def free_display():
    for n in range(90, 141):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return f":{n}"
    raise SystemExit("no free X display")


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def tap(x, y, pause=0.8):
    xdo("mousemove", x, y)
    xdo("click", 1)
    time.sleep(pause)


def shot(folder, name):
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name)], check=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--display", default=os.environ.get("MOLD_XVFB_DISPLAY") or free_display())
    ap.add_argument("--shots")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)

    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = tempfile.mkdtemp(prefix="monitor-hours-")
    rig = None
    try:
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{args.display[1:]}"):
                break
            time.sleep(0.1)
        os.environ["DISPLAY"] = args.display
        prepare(build, folder)
        rig = Rig(build, folder)
        if not rig.start(platform="xcb"):
            print("monitor did not start", file=sys.stderr)
            return 1
        for _ in range(3):
            rig.drive()
        time.sleep(3 * 0.7 + 2)
        shot(args.shots, "1_main.png")
        tap(*CAMERA_VIEW)
        tap(*MENU_STATISTICS, pause=1.5)
        shot(args.shots, "2_statistics.png")
        tap(*CAMERA_TAB_1)
        tap(*MORNING_END_BOX)
        # The open list takes the keys: "18", then Enter picks it.
        xdo("type", "--delay", "100", "18")
        xdo("key", "Return")
        time.sleep(0.8)
        shot(args.shots, "3_hours.png")
        tap(*RETURN_BUTTON)
        shot(args.shots, "4_question.png")
        tap(*CHOOSE_YES)
        shot(args.shots, "5_back.png")
        with open(os.path.join(folder, "resstatistics.json")) as f:
            config = json.load(f)
        print("resstatistics.json:", json.dumps(config))
        if config.get("morningsEnd") != 18:
            print("morningsEnd is not 18", file=sys.stderr)
            return 1
        print("morningsEnd 18 kept")
        return 0
    finally:
        if rig:
            rig.close()
        xvfb.terminate()
        xvfb.wait()
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("kept", folder)


if __name__ == "__main__":
    sys.exit(main())
