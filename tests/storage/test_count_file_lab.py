#!/usr/bin/env python3
"""count.ini and the counter resets on the real monitor.

A reset asked over HTTP while the disk is too full even for count.ini (the
installation folder on a 40 MiB tmpfs of the lab's own, filled, its reserve
given and filled again): the answer says whether the reset is stored. One
answered as done is still done after a kill and a start with room again:
the interface and count.ini show the counters at 0.

A reset the statistics stored while count.ini could not be replaced (a
folder in its place), then a kill and count.ini back as it was before the
reset: the start takes the reset, although it counts less.

A count.ini cut inside its last number (a power cut on a card that does not
keep the order of its writes): the start takes every count from the copy
the statistics committed, keeps the cut file aside and tells it (a record
and a box that say the counts were taken from the statistics).

Usage: test_count_file_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import json
import os
import re
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import Lab, record_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP = 1
IDLE = 0xF0
API = 10100
DEADLINE = 60
TAKEN_FROM_STATISTICS = 1781
ASIDE_NOTE = 1728
CONFIG = {"devicename": "counts", "device_workapifunc": True}


def shot(lab, name):
    return lab.screenshot(os.path.join(SHOTS, "%s-%d.png" % (name, LANGUAGE)))


def counted(lab):
    """Cycles of the first camera in count.ini."""
    return lab.count_values().get("list_allcyclenum", [0])[0]


def committed(lab):
    """The counters the statistics committed ("countini"), as count.ini's text."""
    rows = lab.query("ResStatistics.db", "select value1 from resstatistics where name='countini'")
    return rows[0][0] if rows else ""


def product_infos(lab):
    status, _, body = lab.http("POST", API, "/v18/http/get_product_infos", {})
    if status != 200:
        raise AssertionError("get_product_infos: %d %s" % (status, body.decode(errors="replace")))
    return json.loads(body)["result"]


def start(lab):
    lab.set_sysparam_fields("system7", {6: 0})
    # No no-input warning in the shared box while this runs.
    lab.set_sysparam_fields("system2", {12: LANGUAGE, 17: 0})
    lab.start()
    lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)


class CountFileLab(unittest.TestCase):
    def cycle(self, lab):
        """One Standard cycle: the clamp cut, then released."""
        _rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)

    @unittest.skipUnless(monitor_lab.namespaces_work(), "needs root and namespaces (a tmpfs of the lab's own)")
    def test_a_reset_answered_as_done_on_a_full_disk_stays_done_after_a_restart(self):
        lab = Lab(BUILD, small_fs_mb=40, config=CONFIG, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            start(lab)
            for _ in range(2):
                self.cycle(lab)
            lab.wait_until(lambda: counted(lab) == 2, DEADLINE, "two cycles in count.ini")
            # Full, the reserve given for a cycle, and its room taken too.
            lab.fill_disk()
            self.cycle(lab)
            lab.wait_until(lambda: counted(lab) == 3, DEADLINE, "the third cycle counted in the reserve")
            lab.fill_disk()

            status, _, body = lab.http("POST", API, "/v18/http/set_clear_curcount", {})
            answer = json.loads(body)
            stored = status == 200 and answer.get("code") == 0
            if not stored:
                self.assertNotEqual(answer.get("code"), 0, "a reset not stored is not answered as done")
            print("reset on the full disk answered %d %s; count.ini then %s; statistics' copy %s"
                  % (status, answer, lab.count_values().get("list_allcyclenum"),
                     "reset" if "list_allcyclenum=0, 0" in committed(lab) else "not reset"))

            lab.kill_and_restart(before_restart=lab.free_disk)
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            if stored:
                self.assertEqual(product_infos(lab).get("detect_all"), 0, "the reset came back")
                lab.wait_until(lambda: counted(lab) == 0, DEADLINE, "count.ini with the reset")
                self.assertEqual(lab.count_values()["list_allnum"], [0] * 8)
            # Either way the counts are one whole state: the reset, or the
            # three cycles.
            self.assertIn(product_infos(lab).get("detect_all"), (0, 3) if not stored else (0,))

    def test_a_reset_only_the_statistics_stored_stays_done_after_a_restart(self):
        lab = Lab(BUILD, config=CONFIG, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        with lab:
            start(lab)
            for _ in range(3):
                self.cycle(lab)
            lab.wait_until(lambda: counted(lab) == 3 and "list_allcyclenum=3, 3" in committed(lab), DEADLINE,
                           "three cycles in count.ini and committed by the statistics")
            file = lab.path("cnt_net", "workspace", "count.ini")
            with open(file, "rb") as f:
                before = f.read()
            # count.ini cannot be replaced (a folder in its place); the
            # statistics take the reset.
            os.remove(file)
            os.makedirs(os.path.join(file, "held"))
            status, _, body = lab.http("POST", API, "/v18/http/set_clear_curcount", {})
            self.assertEqual((status, json.loads(body).get("code")), (200, 0), body.decode(errors="replace"))
            self.assertIn("list_allcyclenum=0, 0", committed(lab), "answered after the statistics stored it")

            def stale_count_file():
                shutil.rmtree(file)
                with open(file, "wb") as f:
                    f.write(before)
            lab.kill_and_restart(before_restart=stale_count_file)
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            self.assertEqual(product_infos(lab).get("detect_all"), 0, "the reset came back")
            lab.wait_until(lambda: counted(lab) == 0, DEADLINE, "count.ini with the reset")
            self.assertEqual(lab.count_values()["list_allnum"], [0] * 8)
            self.cycle(lab)
            lab.wait_until(lambda: counted(lab) == 1, DEADLINE, "the next cycle counted from the reset")

    def test_a_count_file_cut_inside_its_last_number_is_told_and_taken_from_the_statistics(self):
        lab = Lab(BUILD, config=CONFIG, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]},
                  count={"list_allnum": [554, 554] + [0] * 6, "list_failnum": [0] * 8, "gSyncNGNum": 0,
                         "list_allcyclenum": [277, 277] + [0] * 6, "list_failcyclenum": [0] * 8,
                         "gSyncNGcycleNum": 555})
        with lab:
            start(lab)
            self.cycle(lab)
            lab.wait_until(lambda: counted(lab) == 278 and "list_allcyclenum=278" in committed(lab), DEADLINE,
                           "the cycle in count.ini and committed by the statistics")
            whole = lab.count_values()

            def cut():
                file = lab.path("cnt_net", "workspace", "count.ini")
                with open(file, "rb") as f:
                    text = f.read()
                at = text.index(b"gSyncNGcycleNum=555") + len(b"gSyncNGcycleNum=55")
                with open(file, "wb") as f:
                    f.write(text[:at])
            lab.kill_and_restart(before_restart=cut)
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)

            workspace = lab.path("cnt_net", "workspace")

            def told():
                aside = [n for n in os.listdir(workspace) if re.fullmatch(r"count\.ini\.bad-\d{14}", n)]
                if len(aside) != 1:
                    return False
                want = record_text(TAKEN_FROM_STATISTICS, LANGUAGE).replace(
                    "%1", record_text(ASIDE_NOTE, LANGUAGE).replace("%1", aside[0]))
                return want in [r[2] for r in lab.records(type="info")]
            lab.wait_until(told, DEADLINE, "the record: counts taken from the statistics")
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the box of the damaged count.ini")
            shot(lab, "count-cut-taken")

            counts = lab.count_values()
            self.assertEqual(counts["gSyncNGcycleNum"], 555, "the cut last number is not read as 55")
            for key in ("list_allnum", "list_failnum", "gSyncNGNum", "list_allcyclenum", "list_failcyclenum"):
                self.assertEqual(counts[key], whole[key], key)
            self.assertEqual(product_infos(lab).get("detect_all"), max(whole["list_allcyclenum"]))


if __name__ == "__main__":
    unittest.main()
