#!/usr/bin/env python3
"""A failing disk under the real monitor: calls on the installation folder's
files fail with EIO through an LD_PRELOAD interposer (tools/io-errors), as on
a card with bad blocks; the interposer reads what to fail from a file the
test changes while the monitor runs.

One I/O error at the start's first write (the note beside the disk's
reserve): the panel tells the failing disk, and the episode ends as soon as
the disk takes writes (the reserve made, pictures written again).

A disk whose new files keep failing with EIO while cycles run: told once (a
box and one record), not again while it lasts, however many checks find it
failing; when new files are taken again, the end is told once.

Failing syncs (every fsync returns EIO, writes succeed), then a kill or an
orderly restart with the disk well again: count.ini and the statistics count
the same cycles at the next start, and its message names the failing disk,
not a full one, and claims no cycle lost that the start found stored.

The inodes run out (ext4 of the lab's own, filled with empty files) while
cycles run, kill, inodes freed, restart: count.ini and the statistics hold
every cycle, and the start claims none of them lost.

One file's syncs failing (count.ini only, or ResStatistics.db only) for 16
cycles while the disk watch's probe takes new files: every result picture
is written as without the fault; the write errors are told once, naming
only that file's data, never as a read-only disk; the disk is not said to
take writes again while that file fails, and it is said once after the
file is written again; count.ini and the statistics then hold every cycle.

Camera 2's picture folder failing: camera 1's pictures are all written,
camera 2's loss is told (naming its pictures only), and when its folder
takes pictures again the return is told without claiming held counts.
Camera 2's folders taking no byte (ENOSPC) while the disk has room: the
same, and the disk is never told full.

A disk whose count.ini fails and works again episode after episode: the
failing disk is told once, the episodes after it are counted and told with
their count once the retell interval (shortened for the lab) has passed;
that box stays until answered, also after the next fault came and went.
A fault of count.ini told, then count.ini failing for good soon after:
told again while it lasts (by its time, however often count.ini is tried). A disk that turns read-only soon after a
fault was told: told read-only at once. RECORD.db failing for good soon
after a told fault while the HTTP interface clears the counts: told after
the first clear whose record failed, each clear answered and its record
kept until RECORD.db takes rows again. subscriber.ini that cannot be written: told like any file,
the registration answered (it holds in memory) and written once the file
takes writes.

Usage: test_failing_disk_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import errno
import glob
import json
import os
import shutil
import sqlite3
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import MESSAGE_BOX, Lab, operator_text, record_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))
INTERPOSER = os.path.join(BUILD, "tools", "io-errors", "libmold_io_errors.so")
SYNC_LOGGER = os.path.join(BUILD, "tools", "sync-delay", "libmold_sync_delay.so")

CLAMP = 1
IDLE = 0xF0
DISK_READ_ONLY, DISK_FAILING, DISK_FAULTS_AGAIN = 1671, 1672, 1790
# The disk takes writes again, with what was held in memory written: counts
# and statistics, counts alone, statistics alone.
HELD_BOTH_WRITTEN, HELD_COUNTS_WRITTEN, HELD_STATISTICS_WRITTEN = 1673, 1921, 1922
DISK_WRITES_AGAIN = (HELD_BOTH_WRITTEN, HELD_COUNTS_WRITTEN, HELD_STATISTICS_WRITTEN)
DISK_FAULT_AGAIN_ONCE, DISK_BACK = 1850, 1851
NAME_COUNTS, NAME_STATISTICS, NAME_RECORDS, NAME_OK_CAMERA = 1621, 1622, 1623, 1918
DISK_FULL, DISK_FULL_BACK = 1522, 1523
NAME_SUBSCRIPTIONS = 1856
CLEAR_RECORD = "API: 清除计数"
API_ON = {"devicename": "LAB", "device_workapifunc": True}
UNSAVED_FULL, UNSAVED_FAILING = 1620, 1676
UNSAVED_COUNTS, UNSAVED_STATISTICS, UNSAVED_CYCLES = 1621, 1622, 1674
DEADLINE = 60
# Two simulated cameras, two detections (Standard): one OK picture each.
PICTURES_PER_CYCLE = 4
RESERVE_BYTES = 8 << 20


def shot(lab, name):
    return lab.screenshot(os.path.join(SHOTS, "%s-%d.png" % (name, LANGUAGE)))


def day_cycles(lab):
    """Cycles of all cameras in the stored live day (None: none stored)."""
    try:
        rows = lab.query("ResStatistics.db", "select value1 from resstatistics where name='statisticsjson'")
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


def counted(lab):
    """Cycles of the first camera in count.ini."""
    return lab.count_values().get("list_allcyclenum", [0])[0]


def pictures(lab):
    jpgs = []
    for folder, _dirs, files in os.walk(lab.path("alarmimage")):
        jpgs += [os.path.join(folder, n) for n in files if n.endswith(".jpg")]
    return jpgs


def camera_pictures(lab, camera):
    return [p for p in pictures(lab) if "/camera%d/" % camera in p]


def name(entry, *args):
    """A name of what is not stored, as the boxes list it."""
    text = operator_text(entry, LANGUAGE)
    for i, arg in enumerate(args):
        text = text.replace("%%%d" % (i + 1), str(arg))
    return text


def write_errors(lab):
    """What each write-error record (1672) names as not stored, oldest first."""
    before, after = record_text(DISK_FAILING, LANGUAGE).split("%1")
    return [r[2][len(before):len(r[2]) - len(after)] for r in lab.records()
            if r[2].startswith(before) and r[2].endswith(after)]


def texts(lab, entry):
    """Records whose text is entry's (or starts with it, up to its "%1");
    entry may be a tuple of entries."""
    starts = [record_text(e, LANGUAGE).split("%1")[0] for e in (entry if isinstance(entry, tuple) else (entry,))]
    return [r[2] for r in lab.records() if any(r[2].startswith(text) for text in starts)]


def told_counts(lab):
    """The counts told of faults that came and went (1790 with its number,
    1850 for one), oldest first."""
    many = record_text(DISK_FAULTS_AGAIN, LANGUAGE).split("%2")[0].split("%1")
    once = record_text(DISK_FAULT_AGAIN_ONCE, LANGUAGE).split("%1")[0]
    out = []
    for r in lab.records():
        if r[2].startswith(once):
            out.append(1)
        elif r[2].startswith(many[0]) and many[1] in r[2]:
            out.append(int(r[2][len(many[0]):r[2].index(many[1], len(many[0]))]))
    return out


@unittest.skipUnless(os.path.exists(INTERPOSER), "needs the I/O error interposer (target mold_io_errors)")
class FailingDiskLab(unittest.TestCase):
    def lab(self, **kw):
        lab = Lab(BUILD, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]}, **kw)
        lab.__enter__()
        self.addCleanup(lab.__exit__, None, None, None)
        self.control = lab.aux("io-errors")
        self.log = lab.aux("io-errors.log")
        lab.extra_env.update({"LD_PRELOAD": INTERPOSER, "MOLD_IO_ERRORS_DIR": lab.folder,
                              "MOLD_IO_ERRORS_FILE": self.control, "MOLD_IO_ERRORS_LOG": self.log})
        # The syncs that pass, with their threads (tools/sync-delay, no delay).
        self.syncs = lab.aux("syncs.log")
        if os.path.exists(SYNC_LOGGER):
            lab.extra_env.update({"LD_PRELOAD": INTERPOSER + " " + SYNC_LOGGER, "MOLD_SYNC_DELAY_MS": "0",
                                  "MOLD_SYNC_LOG": self.syncs})
        self.fail_calls("")
        return lab

    def fail_calls(self, words):
        """What the interposer fails from now on (see tools/io-errors)."""
        with open(self.control + ".new", "w") as f:
            f.write(words)
        os.replace(self.control + ".new", self.control)

    def failed(self, call, name):
        """Lines of the interposer's log: calls that failed on files named name."""
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as f:
            return sum(1 for line in f if line.startswith(call + " ") and line.rstrip().endswith("/" + name))

    def failed_on(self, call, part):
        """Lines of the interposer's log: calls that failed on files whose path holds part."""
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as f:
            return sum(1 for line in f if line.startswith(call + " ") and part in line)

    def start(self, lab):
        lab.set_sysparam_fields("system7", {6: 0})
        # No no-input warning in the shared box while this runs.
        lab.set_sysparam_fields("system2", {12: LANGUAGE, 17: 0})
        lab.start()
        lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)

    def cycle(self, lab):
        """One Standard cycle: cut, then released."""
        rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
        return rise

    def test_one_error_at_the_first_write_ends_when_the_disk_takes_writes(self):
        lab = self.lab()
        self.fail_calls("write-once:storage.reserve.unsaved")
        self.start(lab)
        self.assertEqual(self.failed("write", "storage.reserve.unsaved.writing"), 1, "the note's first write failed")
        lab.wait_until(lambda: texts(lab, DISK_BACK), DEADLINE, "the record of the disk taking writes")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the failing-disk box to go")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1, "the failing disk told once")
        self.assertEqual(texts(lab, DISK_WRITES_AGAIN), [], "nothing was held: no held counts said written")
        self.assertEqual(os.path.getsize(lab.path("storage.reserve")), RESERVE_BYTES, "the reserve made")
        self.assertEqual(os.path.getsize(lab.path("storage.reserve.unsaved")), 512, "the note made")
        before = len(pictures(lab))
        self.cycle(lab)
        lab.wait_until(lambda: len(pictures(lab)) > before, DEADLINE, "the cycle's pictures on the disk")
        lab.wait_until(lambda: counted(lab) == 1, DEADLINE, "the cycle in count.ini")

    def test_a_disk_whose_new_files_keep_failing_is_told_once(self):
        lab = self.lab()
        self.start(lab)
        began = time.monotonic_ns()
        self.fail_calls("new")
        self.cycle(lab)
        lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the failing disk on the panel")
        shot(lab, "disk-failing")
        # Several checks while new files fail (each probes with a new file);
        # cycles go on meanwhile. The monitor's log tells each end it saw.
        def ends_told():
            told = 0
            for name in glob.glob(lab.path("cnt_net", "workspace", "log", "LOG_*.log")):
                with open(name, errors="replace") as f:
                    text = f.read()
                    told += text.count("takes writes again") + text.count("input/output errors are over")
            return told
        # (The deadline only ends a watch that would otherwise not end.)
        deadline = time.monotonic() + 3 * DEADLINE
        while self.failed("open", "storage.probe") < 5 and ends_told() < 2:
            self.assertLess(time.monotonic(), deadline, "neither a probe of the disk nor an end told")
            self.cycle(lab)
        self.assertEqual(ends_told(), 0, "no end told while new files fail")
        self.assertTrue(lab.message_box_shown(), "the box stays while the disk fails")
        # The checks made no sync in the GUI thread (the main thread: its
        # id is the process's) while the disk failed.
        if os.path.exists(self.syncs):
            with open(self.syncs) as f:
                gui = [line for line in f if line.split()[0] == line.split()[1] and "storage." in line
                       and int(line.split()[4]) > began]
            self.assertEqual(gui, [], "the GUI thread synced the disk watch's files")
        self.fail_calls("")
        # The pictures' faults end by pictures written: a cycle.
        self.cycle(lab)
        lab.wait_until(lambda: texts(lab, DISK_WRITES_AGAIN), DEADLINE, "the record of the disk taking writes")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        # Told once per writer that joined, each telling a new cause.
        told = write_errors(lab)
        self.assertEqual(len(told), len(set(told)), "the same faults told twice: %s" % told)
        self.assertEqual(len(texts(lab, DISK_WRITES_AGAIN)), 1, "its end told once")

    def failing_syncs_then_restart(self, how, restart):
        lab = self.lab()
        self.start(lab)
        for _ in range(3):
            self.cycle(lab)
        lab.wait_until(lambda: counted(lab) == 3 and day_cycles(lab) == 3, DEADLINE, "three cycles stored")
        self.fail_calls("sync")
        for _ in range(4):
            self.cycle(lab)
        lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the failing disk on the panel")
        lab.wait_until(lambda: self.failed("sync", "ResStatistics.db-wal") >= 1, DEADLINE,
                       "a failed sync of the statistics")
        # The disk is well again for the next start.
        restart(lab, lambda: self.fail_calls(""))
        lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
        # The counts the start settled on are written by the count thread.
        lab.wait_until(lambda: counted(lab) == day_cycles(lab), DEADLINE,
                       "count.ini and the statistics to count the same cycles")
        counts = counted(lab)
        self.assertIn(counts, (3, 7))
        told = texts(lab, UNSAVED_FAILING)
        self.assertFalse(texts(lab, UNSAVED_FULL), "no full disk told: it was failing")
        counts_text = record_text(UNSAVED_COUNTS, LANGUAGE)
        statistics_text = record_text(UNSAVED_STATISTICS, LANGUAGE)
        if counts == 7:
            # Every cycle found: neither counts nor statistics claimed lost.
            self.assertFalse([t for t in told if counts_text in t or statistics_text in t], told)
        else:
            self.assertEqual(len(told), 1, "the failing disk named at the start")
            self.assertIn(record_text(UNSAVED_CYCLES, LANGUAGE).replace("%1", "4"), told[0])
        if told:
            shot(lab, "disk-failed-last-run")
        print("failing syncs, then %s: %d cycles in count.ini and the statistics; told: %s"
              % (how, counts, told or "nothing"))
        self.cycle(lab)
        lab.wait_until(lambda: counted(lab) == counts + 1 and day_cycles(lab) == counts + 1, DEADLINE,
                       "the next cycle counted once in both")
        return lab

    def test_failing_syncs_then_a_kill_keep_count_ini_and_statistics_equal(self):
        self.failing_syncs_then_restart("a kill", lambda lab, then: lab.kill_and_restart(before_restart=then))

    def test_failing_syncs_then_an_orderly_restart_keep_count_ini_and_statistics_equal(self):
        self.failing_syncs_then_restart("an orderly restart",
                                        lambda lab, then: lab.restart_monitor(before_restart=then))

    def probes_taken(self, since):
        """Syncs of the disk watch's probe that went through since `since` (ns)."""
        if not os.path.exists(self.syncs):
            return 0
        with open(self.syncs) as f:
            # (Counted from the end: a thread's name may hold blanks.)
            return sum(1 for line in f if "storage.probe" in line and int(line.split()[-3]) > since)

    def one_files_syncs_failing(self, name, names, held):
        """name's syncs fail for 16 cycles: every picture written, the fault
        told once naming `names` only, its return once (naming what was
        held, entry `held`)."""
        if not os.path.exists(SYNC_LOGGER):
            self.skipTest("needs the sync logger (target mold_sync_delay)")
        lab = self.lab()
        self.start(lab)
        for n in (1, 2):
            self.cycle(lab)
            lab.wait_until(lambda: len(pictures(lab)) == n * PICTURES_PER_CYCLE, DEADLINE, "cycle %d's pictures" % n)
        lab.wait_until(lambda: counted(lab) == 2 and day_cycles(lab) == 2, DEADLINE, "two cycles stored")
        began = time.monotonic_ns()
        self.fail_calls("sync:" + name)
        cycles = 2
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the failing disk on the panel")
        # Cycles go on while the probe finds the rest of the disk
        # sound, time and again (a check every 2 s).
        # (The deadline only ends a watch that would otherwise not end.)
        deadline = time.monotonic() + 3 * DEADLINE
        while cycles < 2 + 16 or self.probes_taken(began) < 4 or self.failed_on("sync", name) < 4:
            self.assertLess(time.monotonic(), deadline, "no probe, or no failed sync of " + name)
            # Each cycle's pictures written before the next cycle draws
            # over them: the pictures as without the fault.
            lab.wait_until(lambda: len(pictures(lab)) == cycles * PICTURES_PER_CYCLE, DEADLINE,
                           "every picture of cycle %d while %s fails" % (cycles, name))
            self.cycle(lab)
            cycles += 1
        lab.wait_until(lambda: len(pictures(lab)) == cycles * PICTURES_PER_CYCLE, DEADLINE,
                       "every picture of the %d cycles while %s fails" % (cycles, name))
        self.assertEqual(write_errors(lab), [names], "write errors told once, naming what is not stored")
        self.assertEqual(texts(lab, DISK_WRITES_AGAIN), [], "said to take writes while %s fails" % name)
        self.assertEqual(texts(lab, DISK_READ_ONLY), [], "told read-only")
        self.assertTrue(lab.message_box_shown(), "the box stays while %s fails" % name)
        shot(lab, "one-file-failing-%s" % name)
        self.fail_calls("")
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: texts(lab, DISK_WRITES_AGAIN), DEADLINE, "the return told")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        lab.wait_until(lambda: counted(lab) == cycles and day_cycles(lab) == cycles, DEADLINE,
                       "count.ini and the statistics with every cycle")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1)
        self.assertEqual(len(texts(lab, DISK_WRITES_AGAIN)), 1, "the return told once")
        self.assertEqual(len(texts(lab, held)), 1, "the return names what was held, and that alone")
        self.assertEqual(texts(lab, DISK_READ_ONLY), [])
        print("%s's syncs failing over %d cycles: every picture written, told once, its return once"
              % (name, cycles - 2))

    def test_count_ini_failing_syncs_are_told_once_and_its_return_once_it_is_written(self):
        self.one_files_syncs_failing("count.ini", name(NAME_COUNTS), HELD_COUNTS_WRITTEN)

    def test_the_statistics_failing_syncs_are_told_once_and_their_return_once_written(self):
        self.one_files_syncs_failing("ResStatistics.db", name(NAME_STATISTICS), HELD_STATISTICS_WRITTEN)

    def test_one_cameras_failing_folder_holds_only_its_own_pictures(self):
        lab = self.lab()
        self.start(lab)
        self.cycle(lab)
        lab.wait_until(lambda: len(pictures(lab)) == PICTURES_PER_CYCLE, DEADLINE, "the first cycle's pictures")
        first, second = len(camera_pictures(lab, 1)), len(camera_pictures(lab, 2))
        self.fail_calls("write:alarmimage/camera2/")
        cycles = 16
        per_camera = PICTURES_PER_CYCLE // 2
        for n in range(1, cycles + 1):
            self.cycle(lab)
            # The cycle's pictures done (camera 2's tried) before the next
            # cycle draws over them.
            lab.wait_until(lambda: len(camera_pictures(lab, 1)) == first + n * per_camera
                           and self.failed_on("write", "/camera2/") == n * per_camera, DEADLINE,
                           "camera 1's pictures of cycle %d written, camera 2's tried" % n)
        self.assertEqual(len(camera_pictures(lab, 2)), second, "camera 2's folder took a picture")
        self.assertEqual(write_errors(lab), [name(NAME_OK_CAMERA, 2)], "camera 2's loss told once, alone")
        self.assertTrue(lab.message_box_shown(), "the box stays while camera 2's folder fails")
        shot(lab, "camera-folder-failing")
        self.assertEqual(texts(lab, DISK_WRITES_AGAIN), [], "held counts said to be written")
        self.assertEqual(texts(lab, DISK_BACK), [], "said to take writes while camera 2's folder fails")
        self.fail_calls("")
        self.cycle(lab)
        lab.wait_until(lambda: len(camera_pictures(lab, 2)) > second, DEADLINE, "camera 2's pictures again")
        lab.wait_until(lambda: texts(lab, DISK_BACK), DEADLINE, "the return told")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        self.assertEqual(texts(lab, DISK_WRITES_AGAIN), [], "nothing was held")
        self.assertEqual(len(write_errors(lab)), 1)
        print("camera 2's folder failing over %d cycles: camera 1's %d pictures written, camera 2's loss told"
              % (cycles, cycles * per_camera))

    def test_no_room_for_one_cameras_pictures_on_a_disk_with_room_is_that_cameras_fault(self):
        lab = self.lab()
        self.start(lab)
        self.cycle(lab)
        lab.wait_until(lambda: len(pictures(lab)) == PICTURES_PER_CYCLE, DEADLINE, "the first cycle's pictures")
        first, second = len(camera_pictures(lab, 1)), len(camera_pictures(lab, 2))
        # Camera 2's folders take no byte (as a folder out of its quota)
        # while the disk has room: each of its pictures meets ENOSPC.
        self.fail_calls("no-room:alarmimage/camera2/")
        cycles = 8
        per_camera = PICTURES_PER_CYCLE // 2
        for n in range(1, cycles + 1):
            self.cycle(lab)
            lab.wait_until(lambda: len(camera_pictures(lab, 1)) == first + n * per_camera
                           and self.failed_on("write-no-room", "/camera2/") == n * per_camera, DEADLINE,
                           "camera 1's pictures of cycle %d written, camera 2's tried" % n)
        self.assertEqual(len(camera_pictures(lab, 2)), second, "camera 2's folder took a picture")
        self.assertEqual(texts(lab, DISK_FULL), [], "told as a full disk")
        self.assertEqual(write_errors(lab), [name(NAME_OK_CAMERA, 2)], "camera 2's loss told once, alone")
        self.assertTrue(lab.message_box_shown(), "the box stays while camera 2's folder takes nothing")
        shot(lab, "camera-folder-no-room")
        self.fail_calls("")
        self.cycle(lab)
        lab.wait_until(lambda: len(camera_pictures(lab, 2)) > second, DEADLINE, "camera 2's pictures again")
        lab.wait_until(lambda: texts(lab, DISK_BACK), DEADLINE, "the return told")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        self.assertEqual(texts(lab, DISK_FULL) + texts(lab, DISK_FULL_BACK), [], "a full disk told")
        self.assertEqual(len(write_errors(lab)), 1)
        print("no room for camera 2's pictures over %d cycles with room on the disk: camera 1's %d pictures "
              "written, camera 2's loss told once, no full disk" % (cycles, cycles * per_camera))

    def flap_count_ini(self, lab, cycles):
        """count.ini's syncs fail for one cycle, then it is written again at
        the next; returns the cycles counted."""
        failed = self.failed("sync", "count.ini.writing")
        self.fail_calls("sync:count.ini")
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: self.failed("sync", "count.ini.writing") > failed, DEADLINE, "count.ini's sync failed")
        self.fail_calls("")
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: counted(lab) == cycles, DEADLINE, "count.ini written again")
        return cycles

    def start_with_a_stored_cycle(self, lab):
        self.start(lab)
        self.cycle(lab)
        lab.wait_until(lambda: counted(lab) == 1, DEADLINE, "the first cycle stored")

    def told_count_ini_fault(self, lab):
        """A started lab's first cycle stored, then a fault of count.ini
        that came and went, told, its box gone; returns the cycles counted."""
        self.start_with_a_stored_cycle(lab)
        cycles = self.flap_count_ini(lab, 1)
        lab.wait_until(lambda: len(write_errors(lab)) == 1, DEADLINE, "the count.ini fault told")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "its box to go")
        return cycles

    def test_count_ini_failing_for_good_soon_after_its_fault_was_told_is_told_while_it_lasts(self):
        lab = self.lab()
        cycles = self.told_count_ini_fault(lab)
        # Within the retell interval (5 minutes): failing for good now. It
        # counts as lasting by how long it lasts, however often count.ini
        # is tried meanwhile (every cycle, every check of the disk watch).
        self.fail_calls("sync:count.ini")
        told_after = 0
        # (The deadline only ends a watch that would otherwise not end.)
        deadline = time.monotonic() + 3 * DEADLINE
        while len(write_errors(lab)) < 2:
            self.assertLess(time.monotonic(), deadline, "count.ini failing for good never told")
            self.cycle(lab)
            told_after += 1
        self.assertEqual(write_errors(lab)[-1], name(NAME_COUNTS))
        self.assertEqual(told_counts(lab), [], "told as faults that came and went")
        lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "its box")
        print("count.ini failing for good soon after a told fault: told while it lasted, after %d cycles"
              % told_after)

    def test_a_disk_turning_read_only_soon_after_a_told_fault_is_told_at_once(self):
        lab = self.lab()
        self.told_count_ini_fault(lab)
        # The file system turns read-only (as ext4 does after an error),
        # seconds after that fault was told.
        self.fail_calls("read-only")
        self.cycle(lab)
        lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the read-only disk on the panel")
        shot(lab, "disk-read-only")
        # Writable again: the records kept in memory meanwhile reach the disk.
        self.fail_calls("")
        lab.wait_until(lambda: texts(lab, DISK_READ_ONLY), DEADLINE, "the read-only disk's record")
        def rows_of(*entries):
            told = sum((texts(lab, e) for e in entries), [])
            return [i for i, r in enumerate(lab.records()) if r[2] in told]
        read_only = rows_of(DISK_READ_ONLY)[0]
        # Told while the disk was read-only: its record comes before the
        # return's.
        lab.wait_until(lambda: [i for i in rows_of(DISK_WRITES_AGAIN, DISK_BACK) if i > read_only], DEADLINE,
                       "the return recorded after it")
        self.assertEqual(len(texts(lab, DISK_READ_ONLY)), 1, "read-only told once")
        self.assertEqual(len(write_errors(lab)), 1, "no write errors told for the read-only disk")
        print("read-only soon after a told fault: told at once")

    def test_a_disk_failing_again_and_again_is_told_once_with_the_count(self):
        lab = self.lab()
        retell_ms = 12000
        lab.extra_env["MOLD_DISK_RETELL_MS"] = str(retell_ms)
        self.start_with_a_stored_cycle(lab)
        episodes = 6
        cycles = 1
        began = time.monotonic()
        # Each episode: count.ini's syncs fail for a cycle, then it is
        # written again at the next one. The first is told (with whatever
        # fails within the same second) before the next begins.
        for episode in range(episodes):
            cycles = self.flap_count_ini(lab, cycles)
            if episode == 0:
                lab.wait_until(lambda: len(write_errors(lab)) == 1, DEADLINE, "the first episode told")
        took = time.monotonic() - began
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1, "the failing disk told once")
        # The rest are told with their count once the interval has passed.
        lab.wait_until(lambda: sum(told_counts(lab)) == episodes - 1, DEADLINE,
                       "the later episodes told with their count")
        shot(lab, "disk-faults-again")
        counts = told_counts(lab)
        self.assertLessEqual(len(counts), 1 + int(took * 1000 / retell_ms), "told again within the interval")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1)
        self.assertEqual(texts(lab, DISK_READ_ONLY), [])
        print("%d episodes in %.0f s: told once, then %s" % (episodes, took, counts))

    def test_the_box_of_counted_faults_stays_after_the_next_fault_came_and_went(self):
        lab = self.lab()
        retell_ms = 30000
        lab.extra_env["MOLD_DISK_RETELL_MS"] = str(retell_ms)
        self.start_with_a_stored_cycle(lab)
        cycles = self.flap_count_ini(lab, 1)
        lab.wait_until(lambda: len(write_errors(lab)) == 1, DEADLINE, "the first fault told")
        cycles = self.flap_count_ini(lab, cycles)
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the first fault's box to go")
        # count.ini fails again well before the counted fault is due, and
        # lasts: told while it lasts (its box under the one that comes).
        self.fail_calls("sync:count.ini")
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: len(write_errors(lab)) == 2, DEADLINE, "the lasting fault told")
        lab.wait_until(lambda: told_counts(lab), retell_ms / 1000 + DEADLINE, "the counted fault told")
        box = lab.settle(MESSAGE_BOX, what="the box of the counted fault drawn")
        shot(lab, "disk-fault-again-once")
        # The lasting fault ends; the box of the counted one stays, also
        # 10 s later.
        returns = len(texts(lab, DISK_WRITES_AGAIN))
        self.fail_calls("")
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: counted(lab) == cycles, DEADLINE, "count.ini written again")
        lab.wait_until(lambda: len(texts(lab, DISK_WRITES_AGAIN)) > returns, DEADLINE, "the lasting fault's end")
        ended = time.monotonic()
        while time.monotonic() - ended < 10:
            self.assertEqual(lab.grab_rgb(MESSAGE_BOX), box, "the box of the counted fault went unanswered")
            self.cycle(lab)
            cycles += 1
        self.assertEqual(lab.grab_rgb(MESSAGE_BOX), box, "the box of the counted fault went unanswered")
        self.assertEqual(told_counts(lab), [1])
        print("the box of the counted fault stayed %.0f s after the next fault ended" % (time.monotonic() - ended))

    def test_records_failing_for_good_soon_after_a_told_fault_are_told_and_the_clears_kept(self):
        lab = self.lab(config=API_ON)
        self.told_count_ini_fault(lab)
        self.fail_calls("sync:RECORD.db")
        answers = []
        # One clear whose record meets the failing RECORD.db: told without
        # a further write (with whatever else fails in the same second).
        status, _, body = lab.http("POST", 10100, "/v18/http/set_clear_curcount", {})
        answers.append(status)
        lab.wait_until(lambda: self.failed_on("sync", "RECORD.db") >= 1, DEADLINE, "the clear's record tried")
        lab.wait_until(lab.message_box_shown, DEADLINE, "RECORD.db failing for good told")
        for _ in range(2):
            status, _, body = lab.http("POST", 10100, "/v18/http/set_clear_curcount", {})
            answers.append(status)
        self.assertEqual(answers, [200] * len(answers), "the clears are stored (count.ini takes them)")
        shot(lab, "records-failing")
        self.fail_calls("")
        lab.wait_until(lambda: len(write_errors(lab)) == 2, DEADLINE, "the records' fault recorded")
        self.assertEqual(write_errors(lab)[-1], name(NAME_RECORDS))
        lab.wait_until(lambda: len([r for r in lab.records() if r[2] == CLEAR_RECORD]) == len(answers), DEADLINE,
                       "every clear's record written once RECORD.db takes rows")
        print("RECORD.db failing for good soon after a told fault: told after %d clears, their records kept"
              % len(answers))

    def test_subscriber_ini_that_cannot_be_written_is_told(self):
        lab = self.lab(config=API_ON)
        self.start(lab)
        file = lab.path("cnt_net", "workspace", "subscriber.ini")

        def content():
            try:
                with open(file, "rb") as f:
                    return f.read()
            except FileNotFoundError:
                return b""
        before = content()
        self.fail_calls("sync:subscriber.ini")
        subscriber = {"subscriber_ip": "127.0.0.1", "subscriber_port": 9000, "subscriber_topic": "detected_info"}
        status, _, _ = lab.http("POST", 10100, "/v18/http/subscriber_baseinfo", {"subscriber": [subscriber]})
        self.assertEqual(status, 200, "the registration holds in memory")
        lab.wait_until(lambda: write_errors(lab), DEADLINE, "subscriber.ini's fault told")
        self.assertEqual(write_errors(lab), [name(NAME_SUBSCRIPTIONS)])
        self.assertTrue(lab.message_box_shown())
        shot(lab, "subscriptions-failing")
        self.fail_calls("")
        # Written again when the disk watch finds the disk taking files.
        lab.wait_until(lambda: texts(lab, DISK_BACK), DEADLINE, "the return told")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        self.assertNotEqual(content(), before, "the registration written")

    @unittest.skipUnless(monitor_lab.namespaces_work() and shutil.which("mkfs.ext4"),
                         "needs root, namespaces and mkfs.ext4 (an ext4 file system of the lab's own)")
    def test_cycles_stored_while_inodes_ran_out_are_not_claimed_lost(self):
        lab = self.lab(small_fs_mb=64, small_fs_type="ext4")
        self.start(lab)
        self.cycle(lab)
        lab.wait_until(lambda: counted(lab) == 1 and day_cycles(lab) == 1, DEADLINE, "the first cycle stored")
        os.makedirs(lab.path("lab-inodes"), exist_ok=True)
        made = [0]

        def take_every_inode():
            while True:
                try:
                    open(lab.path("lab-inodes", str(made[0])), "w").close()
                except OSError as error:
                    if error.errno != errno.ENOSPC:
                        raise
                    return
                made[0] += 1
        take_every_inode()
        self.cycle(lab)
        lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the full disk on the panel")
        # The reserve given up freed an inode (count.ini may have taken it).
        take_every_inode()
        for _ in range(3):
            self.cycle(lab)
        lab.wait_until(lambda: day_cycles(lab) == 5, DEADLINE, "the statistics with all five cycles")
        self.assertLess(counted(lab), 5, "count.ini found no inode for the last cycles")

        lab.kill_and_restart(before_restart=lambda: shutil.rmtree(lab.path("lab-inodes")))
        lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
        lab.wait_until(lambda: counted(lab) == 5, DEADLINE, "count.ini with all five cycles")
        self.assertEqual(day_cycles(lab), 5)
        cycles = record_text(UNSAVED_CYCLES, LANGUAGE).split("%1")[0]
        self.assertFalse([t for t in texts(lab, UNSAVED_FULL) if cycles in t], "no stored cycle claimed lost")


if __name__ == "__main__":
    unittest.main()
