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

One file's syncs failing (count.ini only, or ResStatistics.db only) while
cycles run and the disk watch's probe takes new files: the write errors are
told once, never as a read-only disk, the disk is not said to take writes
again while that file fails, and it is said once after the file is written
again; count.ini and the statistics then hold every cycle.

A disk whose count.ini fails and works again episode after episode: the
failing disk is told once, the episodes after it are counted and told with
their count once the retell interval (shortened for the lab) has passed.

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
from monitor_lab import Lab, record_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))
INTERPOSER = os.path.join(BUILD, "tools", "io-errors", "libmold_io_errors.so")
SYNC_LOGGER = os.path.join(BUILD, "tools", "sync-delay", "libmold_sync_delay.so")

CLAMP = 1
IDLE = 0xF0
DISK_READ_ONLY, DISK_FAILING, DISK_WRITES_AGAIN, DISK_FAULTS_AGAIN = 1671, 1672, 1673, 1790
UNSAVED_FULL, UNSAVED_FAILING = 1620, 1676
UNSAVED_COUNTS, UNSAVED_STATISTICS, UNSAVED_CYCLES = 1621, 1622, 1674
DEADLINE = 60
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


def texts(lab, entry):
    """Records whose text is entry's (or starts with it, up to its "%1")."""
    text = record_text(entry, LANGUAGE).split("%1")[0]
    return [r[2] for r in lab.records() if r[2].startswith(text)]


def told_counts(lab, entry):
    """The numbers (%1) of the records of entry."""
    before, after = record_text(entry, LANGUAGE).split("%1")
    out = []
    for r in lab.records():
        if r[2].startswith(before) and r[2].endswith(after):
            out.append(int(r[2][len(before):len(r[2]) - len(after)]))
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
        lab.wait_until(lambda: texts(lab, DISK_WRITES_AGAIN), DEADLINE, "the record of the disk taking writes")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the failing-disk box to go")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1, "the failing disk told once")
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
                    told += f.read().count("takes writes again")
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
        lab.wait_until(lambda: texts(lab, DISK_WRITES_AGAIN), DEADLINE, "the record of the disk taking writes")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1, "the failing disk told once")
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

    def one_files_syncs_failing(self, name):
        """name's syncs fail while cycles run: told once, its return once."""
        if not os.path.exists(SYNC_LOGGER):
            self.skipTest("needs the sync logger (target mold_sync_delay)")
        lab = self.lab()
        self.start(lab)
        for _ in range(2):
            self.cycle(lab)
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
        while self.probes_taken(began) < 4 or self.failed_on("sync", name) < 4:
            self.assertLess(time.monotonic(), deadline, "no probe, or no failed sync of " + name)
            self.cycle(lab)
            cycles += 1
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1, "write errors told once")
        self.assertEqual(texts(lab, DISK_WRITES_AGAIN), [], "said to take writes while %s fails" % name)
        self.assertEqual(texts(lab, DISK_READ_ONLY), [], "told read-only")
        self.assertTrue(lab.message_box_shown(), "the box stays while %s fails" % name)
        shot(lab, "one-file-failing")
        self.fail_calls("")
        self.cycle(lab)
        cycles += 1
        lab.wait_until(lambda: texts(lab, DISK_WRITES_AGAIN), DEADLINE, "the return told")
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
        lab.wait_until(lambda: counted(lab) == cycles and day_cycles(lab) == cycles, DEADLINE,
                       "count.ini and the statistics with every cycle")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1)
        self.assertEqual(len(texts(lab, DISK_WRITES_AGAIN)), 1, "the return told once")
        self.assertEqual(texts(lab, DISK_READ_ONLY), [])
        print("%s's syncs failing over %d cycles: told once, its return once" % (name, cycles - 2))

    def test_count_ini_failing_syncs_are_told_once_and_its_return_once_it_is_written(self):
        self.one_files_syncs_failing("count.ini")

    def test_the_statistics_failing_syncs_are_told_once_and_their_return_once_written(self):
        self.one_files_syncs_failing("ResStatistics.db")

    def test_a_disk_failing_again_and_again_is_told_once_with_the_count(self):
        lab = self.lab()
        retell_ms = 12000
        lab.extra_env["MOLD_DISK_RETELL_MS"] = str(retell_ms)
        self.start(lab)
        self.cycle(lab)
        lab.wait_until(lambda: counted(lab) == 1, DEADLINE, "the first cycle stored")
        episodes = 6
        cycles = 1
        began = time.monotonic()
        # Each episode: count.ini's syncs fail for a cycle, then it is
        # written again at the next one.
        for _ in range(episodes):
            failed = self.failed("sync", "count.ini.writing")
            self.fail_calls("sync:count.ini")
            self.cycle(lab)
            cycles += 1
            lab.wait_until(lambda: self.failed("sync", "count.ini.writing") > failed, DEADLINE,
                           "count.ini's sync failed")
            self.fail_calls("")
            self.cycle(lab)
            cycles += 1
            lab.wait_until(lambda: counted(lab) == cycles, DEADLINE, "count.ini written again")
        took = time.monotonic() - began
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1, "the failing disk told once")
        # The rest are told with their count once the interval has passed.
        lab.wait_until(lambda: sum(told_counts(lab, DISK_FAULTS_AGAIN)) == episodes - 1, DEADLINE,
                       "the later episodes told with their count")
        shot(lab, "disk-faults-again")
        counts = told_counts(lab, DISK_FAULTS_AGAIN)
        self.assertLessEqual(len(counts), 1 + int(took * 1000 / retell_ms), "told again within the interval")
        self.assertEqual(len(texts(lab, DISK_FAILING)), 1)
        self.assertEqual(texts(lab, DISK_READ_ONLY), [])
        print("%d episodes in %.0f s: told once, then %s" % (episodes, took, counts))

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
