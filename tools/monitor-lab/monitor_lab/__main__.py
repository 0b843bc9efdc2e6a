"""Command line of the monitor lab: python3 tools/monitor-lab/monitor_lab --help"""

import argparse
import json
import os
import sys
import time

if __package__ in (None, ""):
    # Run as a folder: the package is importable from its parent.
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from monitor_lab import Lab
else:
    from . import Lab


def _settings(args):
    sysparam = dict(item.split("=", 1) for item in args.sysparam)
    config = {}
    for item in args.config:
        key, value = item.split("=", 1)
        try:
            config[key] = json.loads(value)
        except ValueError:
            config[key] = value
    return {"sysparam": sysparam, "config": config}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Run the real mold_monitor in a temporary lab.")
    parser.add_argument("--build", default=os.environ.get("MOLD_BUILD", "build"), help="build folder")
    parser.add_argument("--keep", action="store_true", help="keep the installation folder")
    parser.add_argument("--offscreen", action="store_true", help="no Xvfb (nothing to tap or photograph)")
    parser.add_argument("--no-isolate", action="store_true", help="use the host's network and IPC")
    parser.add_argument("--sysparam", action="append", default=[], metavar="NAME=VALUE",
                        help='a "sysparam" row, e.g. system1="0 1 0 0 0 0 0 100 0"')
    parser.add_argument("--config", action="append", default=[], metavar="KEY=JSON",
                        help="a config.json key")
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("up", help="start and keep running until Ctrl-C")
    shot = sub.add_parser("shot", help="start, tap, take a screenshot, stop")
    shot.add_argument("file", help="picture file (e.g. shot.png)")
    shot.add_argument("--tap", action="append", default=[], metavar="X,Y", help="tap before the picture")
    shot.add_argument("--wait", type=float, default=1.0, help="seconds between the taps and the picture")
    args = parser.parse_args(argv)

    lab = Lab(args.build, keep=args.keep or args.what == "up", screen="offscreen" if args.offscreen else "xvfb",
              isolate=False if args.no_isolate else None, **_settings(args))
    with lab:
        lab.start()
        print("monitor running: folder %s, display %s, isolation %s, pids %s" % (
            lab.folder, lab.display or "offscreen", lab.isolation, lab.pids()), flush=True)
        if args.what == "up":
            print("drive the board with: echo 'pulse 0 300' >> %s; stop with Ctrl-C" % lab.path(
                "iosim-commands.txt"), flush=True)
            try:
                while lab.running():
                    time.sleep(0.5)
            except KeyboardInterrupt:
                pass
            return 0
        for point in args.tap:
            x, y = (int(v) for v in point.split(","))
            lab.tap(x, y)
        time.sleep(args.wait)
        lab.screenshot(args.file)
        print("screenshot: %s" % os.path.abspath(args.file))
    return 0


if __name__ == "__main__":
    sys.exit(main())
