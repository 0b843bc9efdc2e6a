#!/usr/bin/env python3
"""The machine cycle on a slow flash card, on the real monitor: every sync of
the monitor waits (the sync-delay interposer of tools/sync-delay, set to
2 s a sync once the monitor is up).

A Standard cycle ends with the clamp released; the next mold closes at once
(the input edge comes right after the board saw the release). The clamp is
cut for it while count.ini of the first cycle is still on its way to the
disk: the cut never waits for that write. Over all cycles the GUI thread (the
process's main thread) makes no sync at all, and count.ini and the
statistics still end up with every cycle.

Usage: test_slow_card_lab.py BUILD_DIR [unittest arguments]
"""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
INTERPOSER = os.path.join(BUILD, "tools", "sync-delay", "libmold_sync_delay.so")
CLAMP = 1
IDLE = 0xF0
DEADLINE = 60
SLOW_MS = 2000


def syncs(log):
    """(tid, pid, file, start ns, end ns) of every sync the interposer saw."""
    out = []
    if os.path.exists(log):
        with open(log) as f:
            for line in f:
                p = line.split()
                if len(p) >= 7:
                    out.append((int(p[0]), int(p[1]), p[6], int(p[4]), int(p[4]) + int(p[5])))
    return out


@unittest.skipUnless(os.path.exists(INTERPOSER), "needs the sync-delay interposer (target mold_sync_delay)")
class SlowCardLab(unittest.TestCase):
    def test_no_cut_waits_for_the_disk(self):
        aux = os.path.join(BUILD, "slow-card-%d" % os.getpid())
        os.makedirs(aux, exist_ok=True)
        delay, log = os.path.join(aux, "delay-ms"), os.path.join(aux, "syncs.log")
        with open(delay, "w") as f:
            f.write("0")
        lab = Lab(BUILD, screen="offscreen", sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]},
                  env={"LD_PRELOAD": INTERPOSER, "MOLD_SYNC_DELAY_FILE": delay, "MOLD_SYNC_LOG": log})
        try:
            with lab:
                lab.set_sysparam_fields("system7", {6: 0})
                lab.start()
                lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
                pid = lab.pid("monitor")
                with open(delay, "w") as f:
                    f.write(str(SLOW_MS))
                began = time.monotonic_ns()
                cuts = []
                for _ in range(3):
                    _rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
                    cuts.append(time.monotonic_ns())
                    lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
                lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 3,
                               DEADLINE, "count.ini with the three cycles")
                seen = syncs(log)
                gui = [s for s in seen if s[0] == pid and s[4] > began]
                self.assertEqual(gui, [], "the GUI thread waited for the disk")
                # The first count.ini write after the first cycle's release
                # was still under way when the second cycle's clamp was cut.
                count_file = sorted(s for s in seen if s[1] == pid and "count.ini" in s[2] and s[3] > cuts[0])
                self.assertTrue(count_file, "count.ini synced after the first cycle")
                self.assertLess(cuts[1], count_file[0][4], "the cut waited for count.ini")
                with open(delay, "w") as f:
                    f.write("0")  # a quick end
        finally:
            for name in ("delay-ms", "syncs.log"):
                if os.path.exists(os.path.join(aux, name)):
                    os.remove(os.path.join(aux, name))
            os.rmdir(aux)


if __name__ == "__main__":
    unittest.main()
