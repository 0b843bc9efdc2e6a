#!/usr/bin/env python3
"""A damaged PARAM.db on the real monitor.

1. Delays 1.0 s / 2.0 s and the ejector output's contact inverted are set,
   the monitor runs once (and keeps its last good copy) and stops; PARAM.db
   is then overwritten with garbage at its start. The next start runs the
   configured values (the idle output word keeps the inverted ejector
   contact), shows a box and writes an "info" record. A parameter group
   whose PARAM.db is truncated is refused on restore with a box: nothing is
   restored, the monitor does not restart and no restore record is written.
2. A PARAM.db damaged before any good copy was kept: the monitor runs on the
   factory values with the clamp held cut, shows a box and writes a record.
3. The hold on an English panel: it stays English; a power-off by touch
   does not end the hold (the next start holds the clamp again); Confirm on
   the settings page releases the clamp on the board at once, without any
   machine signal, and the record says so.
4. On an English panel the disk takes no writes (a read-only file system of
   the lab's own) when PARAM.db is found damaged: it can be neither moved
   nor replaced. The monitor runs on the good copy's values (the idle word
   keeps the inverted ejector contact) with the clamp held cut, speaks
   English (its box, the lamps' labels as before), and nothing on the disk
   changes. Then the disk takes writes again: the records made on it (the
   start's among them) reach RECORD.db before the record of its return, the
   statistics are saved, and no new read-only episode follows the return.

Usage: lab_damaged.py BUILD_DIR   (prints "4 passed, 0 failed" on success; 3 without namespaces)
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import shutil
import sqlite3
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))
sys.path.insert(0, HERE)

import monitor_lab  # noqa: E402
from monitor_lab import DEADLINE, Lab  # noqa: E402
from lab_groups import (CAMERA_1, MENU_BOX, QUESTION_BOX, RESTORE, SYSTEM_PARA, TITLE_BOX, YES,  # noqa: E402
                        main_window_up, open_advanced)

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP, EJECTOR = 1, 2            # requested outputs
IDLE = 0x0F4                     # factory contacts: alarm and outputs 4..7 inverted
BOX_SIZE = (750, 370)            # the shared message box
BOX_CONFIRM = (960, 640)         # its Confirm button
BOX_AREA = (585, 355, 750, 370)  # where it stands (centred)
LABELS_BOX = (5, 1060, 615, 18)   # the lamps' labels of the IO strip (laid out per language)

SHUT_DOWN = (1775, 333)          # "关闭电源" on the settings window's first page
CONFIRM = (1710, 956)            # the settings window's Confirm

RESTORED = "参数文件已损坏，已恢复为最后一次保存的参数（损坏文件另存为"
UNSET_EN = "The parameter file is damaged and has no good copy; factory values are loaded"
CONFIRMED_EN = "The parameters are confirmed; the clamp is no longer held cut"
START_EN = "The system is ready, there is "
WRITES_AGAIN_EN = "The disk takes writes again, "
READ_ONLY_EN = "Warning: The disk is now read-only!"
UNSET = "参数文件已损坏且无可用备份，已载入出厂参数，合模保持切断直到重新设定参数（损坏文件另存为"


def garble(file):
    with open(file, "r+b") as f:
        f.write(b"\x5a" * 512)


def box_shows(lab):
    """True while the monitor shows its message box."""
    env = lab.x_env()
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(lab.pid("monitor"))],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for window in found.stdout.split() if found.returncode == 0 else []:
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        size = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        if (int(size.get("WIDTH", 0)), int(size.get("HEIGHT", 0))) == BOX_SIZE:
            return True
    return False


def last_word(lab):
    words = lab.output_words()
    return words[-1].word if words else None


def infos(lab):
    return [str(r[2]) for r in lab.records(type="info")]


def live_day_id(lab):
    """The id of the day ResStatistics.db holds (None: none stored)."""
    rows = lab.query("ResStatistics.db", "select value1 from resstatistics where name='dayid'")
    return rows[0][0] if rows else None


def confirm_box(lab, shot):
    lab.wait_until(lambda: box_shows(lab), DEADLINE, "the message box")
    lab.settle(BOX_AREA, what="the message box drawn")
    lab.screenshot(os.path.join(SHOTS, shot))
    lab.tap(*BOX_CONFIRM)
    lab.wait_until(lambda: not box_shows(lab), DEADLINE, "the message box to close")


def restored_run(folders):
    with Lab(BUILD, keep=True) as first:
        first.set_sysparam_fields("trigInDelay", {0: 10, 1: 20})
        first.set_sysparam_fields("system7", {5: 1})  # the ejector output's contact inverted
        first.start()
        folders.append(first.folder)
        main_window_up(first)
        first.wait_until(lambda: last_word(first) == IDLE | EJECTOR, DEADLINE, "the idle word")
        first.stop()
        folder = first.folder
    garble(os.path.join(folder, "PARAM.db"))
    # A group whose PARAM.db was cut short, made the current one.
    os.makedirs(os.path.join(folder, "paraGroup", "bad"), exist_ok=True)
    with open(os.path.join(folder, "paraGroup", "default", "PARAM.db"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "paraGroup", "bad", "PARAM.db"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    with open(os.path.join(folder, "sysadd.txt"), "w") as f:
        f.write("0\n")
    link = os.path.join(folder, "ttyIO")
    if os.path.lexists(link):
        os.remove(link)
    with Lab(BUILD, stage=folder) as second:
        second.start()
        # The configured values run: the idle word keeps the inverted ejector.
        second.wait_until(lambda: last_word(second) == IDLE | EJECTOR, DEADLINE, "the configured idle word")
        assert second.sysparam_fields("trigInDelay")[:2] == [10, 20], second.sysparam("trigInDelay")
        assert any(r.startswith(RESTORED) for r in infos(second)), "no record in %r" % infos(second)
        confirm_box(second, "damaged-restored.png")

        # The damaged group is refused: a box, no restart, nothing restored.
        param = open(second.path("PARAM.db"), "rb").read()
        open_advanced(second)
        second.tap_and_settle(RESTORE, QUESTION_BOX, "the restore question")
        second.tap(*YES)
        confirm_box(second, "damaged-group-refused.png")
        assert second.running(), "the monitor ended after the refused restore"
        assert "reboot" not in "\n".join(str(line) for line in second.command_log()), "a reboot was asked"
        assert open(second.path("PARAM.db"), "rb").read() == param, "PARAM.db changed"
        assert not any("参数组还原为" in str(r) for r in second.records()), "a restore record was written"
    print("lab-damaged: the last good parameters ran; the damaged group was refused")


def unset_run():
    with Lab(BUILD) as lab:
        lab.set_sysparam_fields("trigInDelay", {0: 10})
        garble(lab.path("PARAM.db"))
        lab.start()
        lab.wait_until(lambda: last_word(lab) is not None and (last_word(lab) ^ IDLE) & CLAMP, DEADLINE,
                       "the clamp held cut")
        assert any(r.startswith(UNSET) for r in infos(lab)), "no record in %r" % infos(lab)
        confirm_box(lab, "damaged-unset.png")
        assert (last_word(lab) ^ IDLE) == CLAMP, hex(last_word(lab))
    print("lab-damaged: without a good copy the clamp stayed cut")


def open_settings(lab):
    main_window_up(lab)
    lab.tap_and_settle(CAMERA_1, MENU_BOX, "the menu column")
    lab.tap_and_settle(SYSTEM_PARA, TITLE_BOX, "the settings window")


def hold_run():
    with Lab(BUILD) as lab:
        lab.set_sysparam_fields("system2", {12: 1})  # English
        lab.set_sysparam_fields("trigInDelay", {0: 10})
        garble(lab.path("PARAM.db"))
        with open(lab.path("language.txt"), "w") as f:
            f.write("1\n")  # as the earlier run on the English panel kept it
        lab.start()
        lab.wait_until(lambda: last_word(lab) is not None and (last_word(lab) ^ IDLE) & CLAMP, DEADLINE,
                       "the clamp held cut")
        assert any(r.startswith(UNSET_EN) for r in infos(lab)), "no English record in %r" % infos(lab)
        confirm_box(lab, "damaged-hold-en.png")

        # Power-off by touch: asked twice (power-off, then restart), it ends
        # the monitor; the hold stays for the next start.
        open_settings(lab)
        lab.tap_and_settle(SHUT_DOWN, QUESTION_BOX, "the power-off question")
        lab.tap_and_settle(YES, QUESTION_BOX, "the restart question")
        lab.tap(*YES)
        lab.wait_until(lambda: not lab.running(), DEADLINE, "the monitor to end")
        assert os.path.exists(lab.path("PARAM.db.unset")), "the power-off ended the hold"
        assert not any(r.startswith(CONFIRMED_EN) for r in infos(lab)), infos(lab)
        lab.restart_monitor()
        lab.wait_until(lambda: last_word(lab) is not None and (last_word(lab) ^ IDLE) & CLAMP, DEADLINE,
                       "the clamp held cut after the restart")
        confirm_box(lab, "damaged-hold-again-en.png")
        assert (last_word(lab) ^ IDLE) == CLAMP, hex(last_word(lab))

        # Confirm: the board's word releases the clamp at once (no machine
        # signal comes in this test).
        open_settings(lab)
        lab.tap(*CONFIRM)
        lab.wait_until(lambda: last_word(lab) == IDLE, DEADLINE, "the clamp released on the board")
        lab.wait_until(lambda: any(r == CONFIRMED_EN for r in infos(lab)), DEADLINE, "the record of the release")
        lab.screenshot(os.path.join(SHOTS, "damaged-hold-confirmed-en.png"))
        assert not os.path.exists(lab.path("PARAM.db.unset"))
    print("lab-damaged: the hold outlived a power-off and ended at once on Confirm")


def read_only_run():
    if not monitor_lab.namespaces_work():
        print("lab-damaged: no namespaces here, the read-only disk is not tried")
        return False
    with Lab(BUILD, small_fs_mb=96) as lab:
        lab.set_sysparam_fields("system2", {12: 1})  # English
        lab.set_sysparam_fields("trigInDelay", {0: 10})
        lab.set_sysparam_fields("system7", {5: 1})  # the ejector output's contact inverted
        lab.start()
        main_window_up(lab)
        lab.wait_until(lambda: last_word(lab) == IDLE | EJECTOR, DEADLINE, "the configured idle word")
        lab.wait_until(lambda: os.path.exists(lab.path("PARAM.db.good")), DEADLINE, "the good copy")
        english = lab.grab_rgb(LABELS_BOX)

        def damage_and_lock():
            garble(lab.path("PARAM.db"))
            # The live statistics as an older version left them, without the
            # day's id: the first save of the day that reaches the disk
            # stores one, so the saves of the read-only run are seen.
            done = lab.run_in_ns(["sqlite3", os.path.join(lab.folder, "ResStatistics.db"),
                                  "delete from resstatistics where name='dayid'; pragma journal_mode=delete;"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            assert done.returncode == 0, done.stdout
            lab.set_read_only(True)
        lab.kill_and_restart(damage_and_lock, wait_record=False)
        files = sorted(os.listdir(lab.path()))
        damaged = open(lab.path("PARAM.db"), "rb").read()
        # The good copy's contacts, the clamp held cut.
        lab.wait_until(lambda: last_word(lab) == IDLE | EJECTOR | CLAMP, DEADLINE,
                       "the good copy's idle word with the clamp cut")
        # Told in English (a box on the damaged file, one on the disk).
        lab.wait_until(lambda: box_shows(lab), DEADLINE, "the message box")
        lab.settle(BOX_AREA, what="the message box drawn")
        lab.screenshot(os.path.join(SHOTS, "damaged-read-only-en.png"))
        lab.settle(LABELS_BOX, what="the main window's labels")
        assert lab.grab_rgb(LABELS_BOX) == english, "the main window's labels are no longer English"
        assert sorted(os.listdir(lab.path())) == files, "files changed on the read-only disk"
        assert open(lab.path("PARAM.db"), "rb").read() == damaged, "PARAM.db changed"
        assert live_day_id(lab) is None, "a day id stored on the read-only disk"

        # The disk takes writes again, and nothing else is done: the records
        # made on the read-only disk, the start's among them, reach RECORD.db,
        # before the record of the disk's return.
        started = [r for r in lab.records(type="info") if r[2].startswith(START_EN)]
        assert len(started) == 1, "the first run's start record: %r" % started
        lab.set_read_only(False)

        def infos_with(prefix):
            return [i for i, t in enumerate(infos(lab)) if t.startswith(prefix)]
        lab.wait_until(lambda: len(infos_with(START_EN)) == 2, DEADLINE,
                       "the start record made on the read-only disk in RECORD.db")
        lab.wait_until(lambda: infos_with(WRITES_AGAIN_EN), DEADLINE, "the record of the disk's return")
        assert infos_with(START_EN)[1] < infos_with(WRITES_AGAIN_EN)[0], "records out of order: %r" % infos(lab)
        # The statistics the read-only run could not save are saved on the
        # file opened anew, and that save begins no new read-only episode.
        lab.wait_until(lambda: live_day_id(lab), DEADLINE, "the statistics saved once the disk takes writes")
        read_only = infos_with(READ_ONLY_EN)
        assert len(read_only) == 1 and read_only[0] < infos_with(WRITES_AGAIN_EN)[0], \
            "read-only told again after the disk took writes: %r" % infos(lab)
        assert len(infos_with(WRITES_AGAIN_EN)) == 1, "the return told again: %r" % infos(lab)
    print("lab-damaged: on a read-only disk the good copy ran, in English, with the clamp cut; its records and "
          "statistics reached the disk once it took writes again, with no new read-only episode")
    return True


def main():
    os.makedirs(SHOTS, exist_ok=True)
    folders = []
    passed = 0
    try:
        restored_run(folders)
        passed += 1
        unset_run()
        passed += 1
        hold_run()
        passed += 1
        passed += 1 if read_only_run() else 0
    finally:
        if os.environ.get("MOLD_LAB_KEEP") != "1":
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, 0 failed" % passed)


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, Exception) as e:  # noqa: B014
        print("lab-damaged: %s" % e, file=sys.stderr)
        print("0 passed, 1 failed")
        sys.exit(1)
