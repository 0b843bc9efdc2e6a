#!/usr/bin/env python3
"""The disk under the installation folder failing in ways other than a plain
fill, on the real monitor (file systems in the lab's own mount namespace;
the host's disks are never touched):

- An ext4 file system that the kernel turns read-only after an error
  (errors=remount-ro) while cycles run: the panel tells it within seconds
  (a box), and the machine goes on cycling.
- A partly freed disk: filled, the reserve given and its room taken too,
  then 20 MiB freed: the episode ends once the reserve is made again (the
  reserve does not count against the room), and the next fill finds the
  reserve to give: every cycle of it is in count.ini when the monitor is
  killed.
- A morning start with yesterday's records in RECORD.db and RECORD.db
  damaged: the notice of the damaged file is on today's records page, not
  in yesterday's archive.

The delay from the disk's error to the box is printed, not asserted.

Usage: test_disk_episode_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import datetime
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import Lab, operator_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP = 1
IDLE = 0xF0
DISK_BACK = 1523
RECORD_DAMAGED = 1650
DEADLINE = 60
MIB = 1 << 20


def shot(lab, name):
    return lab.screenshot(os.path.join(SHOTS, "%s-%d.png" % (name, LANGUAGE)))


def counted(lab):
    return lab.count_values().get("list_allcyclenum", [0])[0]


def start(lab):
    lab.set_sysparam_fields("system7", {6: 0})
    lab.set_sysparam_fields("system2", {12: LANGUAGE})
    lab.start()
    lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)


@unittest.skipUnless(monitor_lab.namespaces_work(), "needs root and namespaces (file systems of the lab's own)")
class DiskEpisodeLab(unittest.TestCase):
    def cycle(self, lab):
        """One Standard cycle (mold open until the clamp is cut): cut, then released."""
        rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
        return rise

    @unittest.skipUnless(shutil.which("mkfs.ext4") and os.path.exists("/sys/fs/ext4"), "needs ext4 and mkfs.ext4")
    def test_a_disk_turned_read_only_is_told_while_cycles_run(self):
        lab = Lab(BUILD, small_fs_mb=64, small_fs_type="ext4", sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            start(lab)
            self.cycle(lab)
            lab.wait_until(lambda: counted(lab) == 1, DEADLINE, "the first cycle in count.ini")
            self.assertFalse(lab.message_box_shown())

            failed = lab.board_time()
            lab.fail_disk()
            first = self.cycle(lab)
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the read-only disk told on the panel")
            told = lab.board_time()
            shot(lab, "disk-read-only")
            # The machine is not stopped by it.
            for _ in range(2):
                self.cycle(lab)
            self.assertTrue(lab.message_box_shown(), "the box stays while the disk refuses writes")
            self.assertEqual(counted(lab), 1, "nothing reaches the read-only disk")
            print("disk turned read-only at %.2f s, first cycle on it at %.2f s: told %.2f s after the error "
                  "(language %d)" % (failed, first, told - failed, LANGUAGE))

    def test_a_partly_freed_disk_gives_its_reserve_again_and_loses_no_cycle(self):
        back_text = operator_text(DISK_BACK, LANGUAGE)
        lab = Lab(BUILD, small_fs_mb=40, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            start(lab)
            lab.fill_disk()
            self.cycle(lab)
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the disk-full warning on the panel")
            lab.wait_until(lambda: counted(lab) == 1, DEADLINE, "the cycle counted in the reserve")
            # The reserve's room taken too, then 20 MiB freed: room for the
            # reserve besides the margin, not for the reserve twice.
            lab.fill_disk()
            free = lab.free_disk(20 * MIB)
            self.assertLess(free, 24 * MIB)
            lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the episode to end with 20 MiB freed")
            lab.wait_until(lambda: any(r[2] == back_text for r in lab.records()), DEADLINE,
                           "the record of the room returned")

            lab.fill_disk()
            for _ in range(3):
                self.cycle(lab)
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the second disk-full warning")
            lab.wait_until(lambda: counted(lab) == 4, DEADLINE, "every cycle of the second fill in count.ini")
            lab.kill_and_restart(before_restart=lab.free_disk)
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            self.assertEqual(lab.count_values()["list_allcyclenum"][:2], [4, 4])

    def test_start_records_go_into_todays_file(self):
        today = datetime.date.today()
        yesterday = (today - datetime.timedelta(days=1)).isoformat()
        damaged_text = operator_text(RECORD_DAMAGED, LANGUAGE).split("%1")[0]
        lab = Lab(BUILD, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            # Yesterday's run left its date; RECORD.db is damaged.
            with open(lab.path("time.txt"), "w") as f:
                f.write(yesterday)
            with open(lab.path("RECORD.db"), "wb") as f:
                f.write(b"not a database at all " * 200)
            start(lab)
            lab.wait_until(lambda: any(r[2].startswith(damaged_text) for r in lab.records()), DEADLINE,
                           "the notice of the damaged RECORD.db on today's page")
            with open(lab.path("time.txt")) as f:
                self.assertEqual(f.read().split()[0], today.isoformat())
            archive = lab.path("RECORD", yesterday + ".db")
            if os.path.exists(archive):
                old = [r[2] for r in lab.query(os.path.join("RECORD", yesterday + ".db"),
                                               "select recordtime, recordpassword, remarks from RECORD")]
                self.assertFalse([t for t in old if t.startswith(damaged_text)], "nothing of today in yesterday's file")


if __name__ == "__main__":
    unittest.main()
