#!/usr/bin/env python3
"""The installation folder on a full disk, on the real monitor: the folder
lies on a 40 MiB tmpfs of the lab's own (a mount namespace; the host's disks
are never touched), which the test fills up.

Five Standard cycles run on the full disk: each cuts and releases as usual,
the panel warns once, the disk's reserve takes every count, the day's
statistics and the record of the episode while no picture is written and
none is left part-written. Then the space is freed: the warning goes, the
record of the return is written. One more cycle: all six are counted once,
in the counters and in the day's statistics.

Cycles on the full disk, then SIGKILL while it is still full, space freed,
restart: every cycle is in count.ini and in the statistics, the record of
the episode is kept, and the start tells of nothing lost.

When even the reserve ran out before the kill, the box says at once that
counts are no longer stored, and the next start tells what could not be
stored and how many cycles (a record and a box).

Midnight and the statistics day start (08:00) pass while the disk is full
(libfaketime moves the monitor's clock), space freed: RECORD.db is there,
each record is in the file of its own day, and the ended statistics day is
archived with all its cycles.

A partly freed disk: filled, the reserve given and its room taken too,
then 20 MiB freed: the episode ends once the reserve is made again (the
reserve does not count against the room), and the next fill finds the
reserve to give: every cycle of it is in count.ini when the monitor is
killed.

An ext4 file system (a loop image of the lab's own) that the kernel turns
read-only after an error (errors=remount-ro) while cycles run: the panel
tells it within seconds, and the machine goes on cycling.

A morning start with yesterday's date in time.txt and RECORD.db damaged:
the notice of the damaged file is on today's records page, not in
yesterday's archive.

The delays from the first cycle on the full disk to the warning, from
freeing the space to the warning going, and from the disk's error to the
read-only box, are measured and printed, not asserted.

Usage: test_disk_full_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import datetime
import glob
import json
import os
import shutil
import sqlite3
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import MESSAGE_BOX, Lab, record_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP = 1
IDLE = 0xF0
DISK_FULL, DISK_BACK = 1522, 1523
RECORD_DAMAGED = 1650
MIB = 1 << 20
UNSAVED, UNSAVED_CYCLES = 1620, 1674
DEADLINE = 60


def shot(lab, name):
    return lab.screenshot(os.path.join(SHOTS, "%s-%d.png" % (name, LANGUAGE)))


def stored_cycles(lab, file="ResStatistics.db"):
    """Cycles of all cameras in a statistics file: the live day, or the
    archive of a day (ResStatistics/<date>.db); None: no day stored."""
    if not os.path.exists(lab.path(file)):
        return None
    try:
        rows = lab.query(file, "select value1 from resstatistics where name='statisticsjson'")
    except sqlite3.Error:
        return None
    for group in json.loads(rows[0][0]).get("groups", []) if rows else []:
        for camera in group.get("datas", []):
            if camera.get("cameraID") != -1:
                continue
            for detect in camera.get("data", []):
                if detect.get("detectID") == -1:
                    return sum(detect.get("OK", [])) + sum(detect.get("NG", []))
    return None


def day_cycles(lab):
    """Cycles of all cameras in the stored live day (None: no day stored)."""
    return stored_cycles(lab)


def archived_cycles(lab, date):
    """Cycles of all cameras in the statistics archive of a date (None: none)."""
    return stored_cycles(lab, os.path.join("ResStatistics", date + ".db"))


def faketime_library():
    """The path of libfaketime.so.1, "" when it is not installed."""
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                    "/usr/local/lib/faketime/libfaketime.so.1"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return ""


def counted(lab):
    """Cycles of the first camera in count.ini."""
    return lab.count_values().get("list_allcyclenum", [0])[0]


def start(lab):
    lab.set_sysparam_fields("system7", {6: 0})
    lab.set_sysparam_fields("system2", {12: LANGUAGE})
    lab.start()
    lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)


def pictures(lab):
    """(jpg files, part-written files) below alarmimage/."""
    jpgs, parts = [], []
    for folder, _dirs, files in os.walk(lab.path("alarmimage")):
        for name in files:
            (jpgs if name.endswith(".jpg") else parts).append(os.path.join(folder, name))
    return jpgs, parts


@unittest.skipUnless(monitor_lab.namespaces_work(), "needs root and namespaces (a tmpfs of the lab's own)")
class DiskFullLab(unittest.TestCase):
    def cycle(self, lab):
        """One Standard cycle (mold open until the clamp is cut): cut, then released."""
        rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
        return rise

    def test_cycles_on_a_full_disk_are_all_counted(self):
        full_text = record_text(DISK_FULL, LANGUAGE)
        back_text = record_text(DISK_BACK, LANGUAGE)
        lab = Lab(BUILD, small_fs_mb=40, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.set_sysparam_fields("system2", {12: LANGUAGE})
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            self.assertFalse(lab.message_box_shown())
            records_before = lab.records()
            pictures_before = pictures(lab)[0]

            free = lab.fill_disk()
            self.assertLess(free, 4096, "the small file system is full")
            first = self.cycle(lab)
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the disk-full warning on the panel")
            warned = lab.board_time()
            shot(lab, "disk-full")
            for _ in range(4):
                self.cycle(lab)
                self.assertTrue(lab.message_box_shown(), "the warning stays until there is room")

            # Every count of the five cycles, the day's statistics and the
            # record of the episode are on the disk while it is full; no
            # picture is.
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 5, DEADLINE,
                           "count.ini with the five cycles while full")
            lab.wait_until(lambda: day_cycles(lab) == 5, DEADLINE, "the day's statistics while full")
            self.assertEqual([(r[2], r[3]) for r in lab.records() if r not in records_before],
                             [(full_text, "info")])
            jpgs, parts = pictures(lab)
            self.assertEqual(parts, [], "no part-written picture")
            self.assertEqual(jpgs, pictures_before, "pictures are what stops")

            freed_at = lab.board_time()
            lab.free_disk()
            lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the warning to go")
            cleared = lab.board_time()
            shot(lab, "disk-room-again")
            lab.wait_until(lambda: any(r[2] == back_text for r in lab.records()), DEADLINE,
                           "the record of the space returned")
            self.assertEqual(lab.count_values().get("list_allcyclenum", [0])[0], 5)
            self.assertEqual(day_cycles(lab), 5)

            self.cycle(lab)
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 6, DEADLINE, "the count")
            lab.wait_until(lambda: day_cycles(lab) == 6, DEADLINE, "the day's statistics")
            counts = lab.count_values()
            self.assertEqual(counts["list_allcyclenum"][:2], [6, 6])
            self.assertEqual(counts["list_allnum"][:2], [12, 12], "two detections a cycle, each once")
            self.assertEqual(day_cycles(lab), 6)

            # The episode in the records: told once, written when there was
            # room, then its end.
            new = [r for r in lab.records() if r not in records_before]
            self.assertEqual([(r[2], r[3]) for r in new], [(full_text, "info"), (back_text, "info")])
            # The writer thread writes the last cycle's pictures after it is counted.
            lab.wait_until(lambda: len(pictures(lab)[0]) >= 4 and not pictures(lab)[1], DEADLINE,
                           "the last cycle's pictures")
            jpgs, parts = pictures(lab)
            self.assertEqual(parts, [])
            self.assertGreaterEqual(len(jpgs), 4, "the last cycle's pictures")
            print("first cycle on the full disk at %.2f s: warning %.2f s later; space freed at %.2f s: "
                  "warning gone %.2f s later; %d pictures kept (language %d)"
                  % (first, warned - first, freed_at, cleared - freed_at, len(jpgs), LANGUAGE))

    def test_a_kill_while_full_loses_no_cycle(self):
        full_text = record_text(DISK_FULL, LANGUAGE)
        lost_text = record_text(UNSAVED, LANGUAGE).split("%1")[0]
        lab = Lab(BUILD, small_fs_mb=40, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.set_sysparam_fields("system2", {12: LANGUAGE})
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            self.cycle(lab)
            lab.wait_until(lambda: day_cycles(lab) == 1, DEADLINE, "the first cycle in the statistics")
            lab.fill_disk()
            for _ in range(4):
                self.cycle(lab)
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the disk-full warning on the panel")
            # What the panel counted (the verdicts) must be on the disk when
            # the power goes.
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 5, DEADLINE,
                           "count.ini with the five cycles while full")
            lab.wait_until(lambda: day_cycles(lab) == 5, DEADLINE, "the statistics with the five cycles while full")

            lab.kill_and_restart(before_restart=lab.free_disk)
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            counts = lab.count_values()
            self.assertEqual(counts["list_allcyclenum"][:2], [5, 5])
            self.assertEqual(counts["list_allnum"][:2], [10, 10])
            self.assertEqual(day_cycles(lab), 5)
            texts = [r[2] for r in lab.records()]
            self.assertIn(full_text, texts, "the record of the episode was kept")
            self.assertFalse([t for t in texts if t.startswith(lost_text)], "nothing was lost")
            self.cycle(lab)
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 6, DEADLINE, "the count")
            lab.wait_until(lambda: day_cycles(lab) == 6, DEADLINE, "the day's statistics")

    def test_what_not_even_the_reserve_took_is_told_at_the_next_start(self):
        lost_text = record_text(UNSAVED, LANGUAGE).split("%1")[0]
        cycles_text = record_text(UNSAVED_CYCLES, LANGUAGE).replace("%1", "2")
        lab = Lab(BUILD, small_fs_mb=40, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            # No no-input warning in the shared box (its place) while this runs.
            lab.set_sysparam_fields("system2", {12: LANGUAGE, 17: 0})
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            lab.fill_disk()
            self.cycle(lab)
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the disk-full warning on the panel")
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 1, DEADLINE,
                           "the first cycle counted in the reserve")
            # The reserve's room taken too: the next cycles reach no file,
            # and the box says so while it happens (it no longer says the
            # counts are kept).
            lab.fill_disk()
            box_before = lab.grab_rgb(MESSAGE_BOX)
            for _ in range(2):
                self.cycle(lab)
            lab.settle(MESSAGE_BOX, before=box_before, what="the box to say counts are no longer stored")
            self.assertTrue(lab.message_box_shown())
            shot(lab, "disk-unstored")
            lab.kill_and_restart(before_restart=lab.free_disk)
            lab.wait_until(lambda: any(r[2].startswith(lost_text) and cycles_text in r[2] for r in lab.records()),
                           DEADLINE, "the record of what was not stored, with the cycles")
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the box of what was not stored")
            shot(lab, "disk-unsaved")
            self.assertEqual(lab.count_values().get("list_allcyclenum", [0])[0], 1)

    def test_a_partly_freed_disk_gives_its_reserve_again_and_loses_no_cycle(self):
        back_text = record_text(DISK_BACK, LANGUAGE)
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

    def test_start_records_go_into_todays_file(self):
        today = datetime.date.today()
        yesterday = (today - datetime.timedelta(days=1)).isoformat()
        damaged_text = record_text(RECORD_DAMAGED, LANGUAGE).split("%1")[0]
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
            archive = os.path.join("RECORD", yesterday + ".db")
            if os.path.exists(lab.path(archive)):
                old = [r[2] for r in lab.query(archive, "select recordtime, recordpassword, remarks from RECORD")]
                self.assertFalse([t for t in old if t.startswith(damaged_text)], "nothing of today in yesterday's file")

    @unittest.skipUnless(faketime_library(), "needs libfaketime")
    def test_midnight_and_day_start_on_a_full_disk_keep_every_day_whole(self):
        full_text = record_text(DISK_FULL, LANGUAGE)
        back_text = record_text(DISK_BACK, LANGUAGE)
        clock = os.path.join(os.environ.get("TMPDIR", "/tmp"), "disk-full-lab-clock-%d.txt" % os.getpid())

        def set_clock(moment):
            with open(clock + ".new", "w") as f:
                f.write("@%s\n" % moment)
            os.replace(clock + ".new", clock)

        set_clock("2024-05-01 23:58:00")
        env = {"LD_PRELOAD": faketime_library(), "FAKETIME_TIMESTAMP_FILE": clock,
               "FAKETIME_CACHE_DURATION": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}
        lab = Lab(BUILD, small_fs_mb=40, env=env, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        try:
            with lab:
                lab.set_sysparam_fields("system7", {6: 0})
                lab.set_sysparam_fields("system2", {12: LANGUAGE})
                lab.start()
                lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
                for _ in range(2):
                    self.cycle(lab)
                lab.wait_until(lambda: day_cycles(lab) == 2, DEADLINE, "two cycles in the statistics")
                lab.fill_disk()
                for _ in range(2):
                    self.cycle(lab)
                lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the disk-full warning on the panel")

                # Midnight while full: the records' day check (every minute).
                set_clock("2024-05-02 00:00:10")
                lab.wait_until(lambda: os.path.exists(lab.path("RECORD", "2024-05-01.db")), 3 * DEADLINE,
                               "the rotation of RECORD.db")
                self.assertTrue(os.path.exists(lab.path("RECORD.db")))
                self.cycle(lab)
                # The statistics day start while full (checked every minute).
                set_clock("2024-05-02 08:00:10")
                lab.wait_until(lambda: os.path.exists(lab.path("ResStatistics", "2024-05-01.db")), 3 * DEADLINE,
                               "the archive of the ended statistics day")
                self.cycle(lab)
                lab.free_disk()
                lab.wait_until(lambda: any(r[2] == back_text for r in lab.records()), DEADLINE,
                               "the record of the space returned")
                lab.wait_until(lambda: day_cycles(lab) == 1, DEADLINE, "the new day's cycle")

                self.assertEqual(archived_cycles(lab, "2024-05-01"), 5, "the ended day whole")
                with open(lab.path("time.txt")) as f:
                    self.assertEqual(f.read().split()[0], "2024-05-02")
                old_day = [r[2] for r in lab.query(os.path.join("RECORD", "2024-05-01.db"),
                                                   "select recordtime, recordpassword, remarks from RECORD")]
                new_day = [r[2] for r in lab.records()]
                self.assertIn(full_text, old_day, "the record of 23:58 in its own day")
                self.assertNotIn(full_text, new_day)
                self.assertIn(back_text, new_day)
                self.assertNotIn(back_text, old_day)
        finally:
            for name in (clock, clock + ".new"):
                if os.path.exists(name):
                    os.remove(name)


if __name__ == "__main__":
    unittest.main()
