#!/usr/bin/env python3
"""Two warnings in the same second on the real monitor: the ejector output
held at 0 by the board ("stick 1 0") and the picture stick pulled out while
its warning is on the screen, unanswered.

The refusal's warning (1660) shows; the stick is pulled at once, before
anyone answers it, and the stick's warning (1842) comes above it. One
Confirm shows the other warning below it (the ejector still refuses); a
second Confirm leaves the screen empty. Each warning is recorded once, and
the monitor's log has them confirmed from the top: the stick's, then the
refusal's.

The stick is a 16 MiB tmpfs mounted as /dev/sdb1 on /mnt in the lab's mount
namespace, listed by a udev database and /dev/disk of the lab's own
(MOLD_DISK_ROOT, honoured only with recorded commands) as a USB partition;
pulling it takes it out of that database. Needs root and namespaces.

The time from the refusal's record to the stick's is printed, not asserted.

Usage: test_two_warnings_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese (default), 1 English, 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import datetime
import glob
import os
import unittest

from board_lab_setup import BUILD, CLAMP, DEADLINE, EJECTOR, IDLE, LANGUAGE, Lab, record_text, shot_path
import monitor_lab  # noqa: E402 (on the path once board_lab_setup is imported)
from monitor_lab import MESSAGE_BOX  # noqa: E402

REFUSED = 1660         # the board does not apply the outputs
STICK_IN, STICK_OUT = 1840, 1841   # records
STICK_BOX = 1842       # the stick's warning
UUID = "1234-ABCD"
# system10: the in and out names (8 + 8), days, lost-disk alarm, storing on the disk.
DAYS, LOST_DISK_ALARM, USE_DISK = 16, 17, 18
# The message box's text and its Confirm (centred, 750 x 370).
BOX_TEXT = (MESSAGE_BOX[0] + 15, MESSAGE_BOX[1] + 25, MESSAGE_BOX[2] - 30, 200)
BOX_CONFIRM = (960, 640)


def shot(lab, name):
    return lab.screenshot(shot_path(name))


def plug_in(lab, disks):
    """The lab's stick (mounted on /mnt already) listed by the lab's udev
    database; returns once the disk watcher mounted it."""
    os.makedirs(os.path.join(disks, "run", "udev", "data"))
    os.makedirs(os.path.join(disks, "dev", "disk", "by-uuid"))
    os.symlink("/dev/sdb1", os.path.join(disks, "dev", "disk", "by-uuid", UUID))
    with open(os.path.join(disks, "run", "udev", "data", "b8:17"), "w") as f:
        f.write("S:disk/by-uuid/%s\nE:ID_BUS=usb\nE:ID_FS_TYPE=vfat\n" % UUID)
    lab.wait_until(lambda: any("mount /dev/sdb1 /mnt" in line for line in lab.command_log()), DEADLINE,
                   "the watcher's mount of the stick")


def pull_out(disks):
    """The stick gone from the lab's udev database and /dev/disk."""
    os.remove(os.path.join(disks, "run", "udev", "data", "b8:17"))
    os.remove(os.path.join(disks, "dev", "disk", "by-uuid", UUID))


def confirmed(lab):
    """The texts of the notices the monitor logged as confirmed, in order."""
    out = []
    for file in sorted(glob.glob(lab.path("cnt_net", "workspace", "log", "LOG_*"))):
        with open(file, errors="replace") as f:
            out += [line.split("notice confirmed: ", 1)[1].rstrip("\n") for line in f if "notice confirmed: " in line]
    return out


def stamp(text):
    """A record's time of day (hh.mm.ss)."""
    return datetime.datetime.strptime(text.strip(), "%H.%M.%S")


@unittest.skipUnless(monitor_lab.namespaces_work(), "needs root and namespaces (a stick of the lab's own)")
class TwoWarningsLab(unittest.TestCase):
    def test_a_refused_output_and_a_stick_pulled_are_both_seen_and_answered_in_order(self):
        refused_text, in_text, out_text = (record_text(e, LANGUAGE) for e in (REFUSED, STICK_IN, STICK_OUT))
        self.assertTrue(refused_text and in_text and out_text)
        # Product and mold delays 2 s and 3 s: the cut holds the ejector for
        # longer than the second an output is given to follow.
        lab = Lab(BUILD, small_fs_mb=64, sysparam={"trigInDelay": [20, 30, 2, 2, 2, 2, 2, 2]})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.set_sysparam_fields("system2", {12: LANGUAGE})
            lab.set_sysparam_fields("system10", {DAYS: 31, LOST_DISK_ALARM: 1, USE_DISK: 1})
            disks = lab.aux("disks")
            lab.extra_env["MOLD_DISK_ROOT"] = disks
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            lab.run_in_ns(["mount", "-t", "tmpfs", "-o", "size=16m", "/dev/sdb1", "/mnt"], check=True)
            plug_in(lab, disks)

            def infos(text):
                return [r for r in lab.records(type="info") if r[2] == text]
            lab.wait_until(lambda: infos(in_text), DEADLINE, "the record of the stick plugged in")
            self.assertFalse(lab.message_box_shown())

            # The ejector held at 0: the cycle's cut is refused and told.
            lab.board_command("stick 1 0")
            lab.hold_input_until(0, lambda w: w & CLAMP and w & EJECTOR, timeout=DEADLINE)
            # Its record comes with its box; the stick is pulled at once,
            # before the warning is answered.
            lab.wait_until(lambda: infos(refused_text), DEADLINE, "the record of the refusal")
            pull_out(disks)
            lab.wait_until(lambda: infos(out_text), DEADLINE, "the record of the stick pulled out")
            gap = (stamp(infos(out_text)[0][0]) - stamp(infos(refused_text)[0][0])).total_seconds()
            lab.wait_until(lab.message_box_shown, DEADLINE, "a warning on the panel")
            top = lab.settle(BOX_TEXT, what="the warning on top drawn")
            shot(lab, "two-warnings-top")

            # Answered from the top: the other warning below it.
            lab.tap(*BOX_CONFIRM)
            lab.settle(BOX_TEXT, before=top, what="the screen after the first Confirm")
            self.assertTrue(lab.message_box_shown(), "one Confirm emptied the screen: a warning was lost")
            shot(lab, "two-warnings-below")
            lab.tap(*BOX_CONFIRM)
            lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the screen empty after the second Confirm")
            shot(lab, "two-warnings-answered")
            self.assertEqual((len(infos(refused_text)), len(infos(out_text))), (1, 1), "each recorded once")
            stick_text = record_text(STICK_BOX, LANGUAGE)
            self.assertEqual(confirmed(lab), [stick_text, refused_text], "the later on top, each confirmed once")
            # The ejector still refuses: nothing told its return.
            self.assertEqual(len(infos(record_text(1661, LANGUAGE))), 0)
            print("language %d: the stick's record %.0f s after the refusal's; both seen, answered from the top"
                  % (LANGUAGE, gap))


if __name__ == "__main__":
    unittest.main()
