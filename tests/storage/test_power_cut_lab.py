#!/usr/bin/env python3
"""Power cuts on the real monitor: its installation folder lies on ext4 on a
loop image of the lab's own (a mount namespace; root only). A cut freezes the
monitor, copies the image as the disk holds it, mounts the copy (its journal
replays) and starts the monitor on it again.

Cuts come at two moments of a Standard cycle: right after the board saw the
clamp released (the cycle counted on the panel, its storing under way), and
once the cycle is in count.ini and in the day's statistics. After each
restart count.ini and the statistics count the same cycles, and no cycle
seen stored before the cut is missing.

Usage: test_power_cut_lab.py BUILD_DIR [unittest arguments]
"""
import json
import os
import sqlite3
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CLAMP = 1
IDLE = 0xF0
DEADLINE = 60


def day_cycles(lab):
    """Cycles of all cameras in the stored live day (None: none stored)."""
    try:
        rows = lab.query("ResStatistics.db", "select value1 from resstatistics where name='statisticsjson'")
    except sqlite3.Error:
        return None
    for group in json.loads(rows[0][0]).get("groups", []) if rows else []:
        for camera in group.get("datas", []):
            if camera.get("cameraID") == -1:
                for detect in camera.get("data", []):
                    if detect.get("detectID") == -1:
                        return sum(detect.get("OK", [])) + sum(detect.get("NG", []))
    return None


def counted(lab):
    return lab.count_values().get("list_allcyclenum", [0])[0]


def can_cut():
    return monitor_lab.namespaces_work() and os.path.exists("/dev/loop-control")


@unittest.skipUnless(can_cut(), "needs root, namespaces and loop devices (an ext4 image of the lab's own)")
class PowerCutLab(unittest.TestCase):
    def cycle(self, lab):
        """One Standard cycle: the clamp cut, then released."""
        _rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)

    def test_count_file_and_statistics_stay_equal_over_power_cuts(self):
        lab = Lab(BUILD, small_fs_mb=64, small_fs_type="ext4", screen="offscreen",
                  sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            stored = 0  # cycles in both stores after the last restart
            moments = [("released", "cut"), ("stored", "cut"), ("released", "kill"), ("released", "cut"),
                       ("stored", "cut"), ("stored", "kill"), ("released", "kill"), ("released", "cut")]
            for n, (moment, how) in enumerate(moments, 1):
                self.cycle(lab)
                if moment == "stored":
                    lab.wait_until(lambda: counted(lab) == day_cycles(lab) == stored + 1, DEADLINE,
                                   "the cycle in count.ini and in the statistics")
                    stored += 1
                records = lab.records()
                if how == "cut":
                    lab.power_cut()
                else:
                    lab.kill_and_restart()
                lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
                # count.ini follows the statistics (written by a thread of
                # its own after the start): waited for, never timed.
                lab.wait_until(lambda: counted(lab) == day_cycles(lab), DEADLINE,
                               "count.ini and the statistics equal after %s %d (%s)" % (how, n, moment))
                after = counted(lab)
                print("%s %d (%s): count.ini %d, statistics %s" % (how, n, moment, after, day_cycles(lab)))
                self.assertEqual(after, day_cycles(lab))
                self.assertGreaterEqual(after, stored, "a cycle seen stored was lost")
                self.assertEqual(lab.records()[:len(records)], records, "an operation record was lost")
                stored = after

if __name__ == "__main__":
    unittest.main()
