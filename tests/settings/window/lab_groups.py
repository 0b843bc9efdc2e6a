#!/usr/bin/env python3
"""Parameter groups by touch on the real monitor: back up the set-up as group
"a1", change the stored product delay behind the monitor's back, restore "a1"
(the monitor records it, asks for "sync" and "reboot", which are only
recorded, and ends with status 0), start the monitor again on that folder
and find the group's values running.

Usage: lab_groups.py BUILD_DIR   (prints "1 passed, 0 failed" on success)
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import contextlib
import os
import shutil
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

# Screen points (1920x1080; the settings window's origin is (60, 65)).
CAMERA_1 = (400, 300)          # a view: shows the menu column
SYSTEM_PARA = (1800, 287)      # "系统参数" in the menu column
ADVANCED_PAGE = (1410, 955)
LOGIN_FIELD = (1002, 450)      # password field of the advanced login box
GROUP_NAME = (215, 210)
BACKUP = (432, 210)
RESTORE = (432, 275)
YES = (799, 640)
# Screen boxes that change when the next screen state shows.
MENU_BOX = (1700, 265, 200, 50)       # the menu column's "系统参数"
TITLE_BOX = (700, 70, 520, 40)        # the settings window's title
LOGIN_BOX = (640, 400, 160, 70)       # the advanced login box's label
QUESTION_BOX = (600, 380, 720, 160)   # the choice box's text
NAME_BOX = (100, 190, 250, 40)        # the group name field
HELP_BUTTON = (20, 320)               # blue once the main window is up


def delay(lab_or_folder):
    path = lab_or_folder if isinstance(lab_or_folder, str) else lab_or_folder.path("PARAM.db")
    with sqlite3.connect(path) as db:
        return db.execute("select value from sysparam where name='trigInDelay'").fetchone()[0].split()[0]


def main_window_up(lab):
    """Waits until the splash has given way to the main window."""
    def up():
        r, g, b = lab.pixel(*HELP_BUTTON)
        return b > 150 and r < 120
    lab.wait_until(up, DEADLINE, "the main window after the splash")


@contextlib.contextmanager
def next_start(build, folder):
    """The next start on the folder an earlier run left (as after the reboot
    or the power coming back), once its main window is up."""
    link = os.path.join(folder, "ttyIO")
    if os.path.lexists(link):
        os.remove(link)
    with Lab(build, stage=folder) as lab:
        lab.start()
        main_window_up(lab)
        yield lab


def open_advanced(lab):
    main_window_up(lab)
    lab.tap_and_settle(CAMERA_1, MENU_BOX, "the menu column")
    lab.tap_and_settle(SYSTEM_PARA, TITLE_BOX, "the settings window")
    lab.tap_and_settle(ADVANCED_PAGE, LOGIN_BOX, "the advanced login box")
    # The advanced page asks for the advanced code each time.
    lab.tap(*LOGIN_FIELD)
    before = lab.grab_rgb(TITLE_BOX)
    lab.type_digits("4827", timeout=DEADLINE)
    lab.settle(TITLE_BOX, before, "the advanced page")


def main():
    os.makedirs(SHOTS, exist_ok=True)
    folders = []
    try:
        run(folders)
    finally:
        if os.environ.get("MOLD_LAB_KEEP") != "1":
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)


def run(folders):
    # The first run's folder is kept for the second start, removed at the end.
    with Lab(BUILD, keep=True) as first:
        first.set_sysparam_fields("trigInDelay", {0: 15})
        first.start()
        folders.append(first.folder)
        open_advanced(first)
        first.tap(*GROUP_NAME)
        before = first.grab_rgb(NAME_BOX)
        first.type_digits("a1", timeout=DEADLINE)
        first.wait_until(lambda: first.find_keypad() is None, DEADLINE, "the keypad to close")
        first.settle(NAME_BOX, before, "the group name typed")
        first.screenshot(os.path.join(SHOTS, "groups-name.png"))
        first.tap_and_settle(BACKUP, QUESTION_BOX, "the backup question")
        first.screenshot(os.path.join(SHOTS, "groups-backup-question.png"))
        first.tap(*YES)
        first.wait_until(lambda: os.path.exists(first.path("paraGroup", "a1", "PARAM.db")), DEADLINE,
                         "the group a1 to be saved")
        first.wait_until(lambda: open(first.path("sysadd.txt")).read().strip() not in ("", "-1"), DEADLINE,
                         "a1 to be the current group")
        # Behind the monitor's back: the stored delay changes.
        with sqlite3.connect(first.path("PARAM.db")) as db:
            row = db.execute("select value from sysparam where name='trigInDelay'").fetchone()[0].split()
            row[0] = "33"
            db.execute("update sysparam set value=? where name='trigInDelay'", (" ".join(row),))
        open_advanced(first)
        first.screenshot(os.path.join(SHOTS, "groups-advanced.png"))
        first.tap_and_settle(RESTORE, QUESTION_BOX, "the restore question")
        first.screenshot(os.path.join(SHOTS, "groups-restore-question.png"))
        first.tap(*YES)
        first.wait_until(lambda: not first.running(), 60, "the monitor to end after the restore")
        log = list(first.command_log())
        records = list(first.records(type="operate"))
        first.stop()
        assert first.monitor_exit == 0, "the monitor ended with %s" % first.monitor_exit
        text = "\n".join(str(line) for line in log)
        assert "sync" in text and text.rfind("reboot") > text.rfind("sync"), "no sync then reboot in:\n" + text
        assert any("参数组还原为a1" in str(r) for r in records), "no restore record in %r" % records
        assert delay(first) == "15", "the restored delay is %s" % delay(first)
        folder = first.folder
    # The next start on the first run's folder (as after the reboot).
    with next_start(BUILD, folder) as second:
        second.screenshot(os.path.join(SHOTS, "groups-restarted.png"))
        assert delay(second) == "15", "the next start has the delay %s" % delay(second)
        assert second.running(), "the monitor did not start again"
    print("lab-groups: a1 backed up, restored and running after the restart")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, Exception) as e:  # noqa: B014
        print("lab-groups: %s" % e, file=sys.stderr)
        print("0 passed, 1 failed")
        sys.exit(1)
