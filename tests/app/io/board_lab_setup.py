"""What the board's lab scripts share: the monitor lab on the path, the
script's arguments (BUILD_DIR [LANGUAGE] [unittest arguments]), where the
screenshots go, the output bits of a Standard cycle and the IO strip's
output lamps."""
import contextlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

# record_text is for the scripts that import this module.
from monitor_lab import Lab, record_text  # noqa: E402,F401

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 0
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP, EJECTOR = 1, 2          # output bits (alarm contact made normal below)
IDLE = 0xF0                    # outputs 4..7 closed contacts, the rest off
DEADLINE = 60                  # s; only ends a test that would hang

# IO strip, Standard mode: output lamps at x 322 (clamp), 397 (ejector), 472
# (alarm), 547 (reserve), each 70 x 80 px, the lamp's picture above its name;
# a frame is drawn 2 px inside.
STRIP_Y = 1080 - 85
LAMPS = {"clamp": 322, "ejector": 397, "alarm": 472, "reserve": 547}


def shot_path(name):
    """The file of a screenshot named `name`, in the language under test."""
    return os.path.join(SHOTS, "%s-%d.png" % (name, LANGUAGE))


@contextlib.contextmanager
def started_lab(delays=(20, 30), env=None):
    """The monitor in Standard cycles with product and mold delays of
    `delays` tenths of a second (by default 2 s and 3 s: a cut lasts
    seconds), the alarm contact made normal, in the language under test,
    with `env` added to its environment: started, and its outputs at rest."""
    with Lab(BUILD, sysparam={"trigInDelay": [delays[0], delays[1], 2, 2, 2, 2, 2, 2]}, env=env) as lab:
        lab.set_sysparam_fields("system7", {6: 0})
        lab.set_sysparam_fields("system2", {12: LANGUAGE})
        lab.start()
        lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
        yield lab
