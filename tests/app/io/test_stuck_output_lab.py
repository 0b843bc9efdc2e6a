#!/usr/bin/env python3
"""One output of the board that no longer follows, on the real monitor in
Standard cycles: first the ejector stuck at 0 (a dead driver), then the clamp
stuck at 1 (a welded relay), each through three cycles while the other
outputs obey. Each is told once ("info" record of the refusal, and the
warning), never told back while it still refuses (the release that asks the
ejector for the 0 it keeps, the cut that asks the clamp for the 1 it keeps
prove nothing), and told back once when it follows again. The IO strip frames
the refusing output's lamp, and no other.

Usage: test_stuck_output_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese (default), 1 English, 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import unittest

from board_lab_setup import (
    CLAMP, DEADLINE, EJECTOR, IDLE, LAMPS, LANGUAGE, SHOTS, STRIP_Y, record_text, shot_path, started_lab)

NOT_APPLIED, APPLIED = 1660, 1661


def framed(lab, x):
    """Whether the lamp at x has its red frame, solid or dashed: red pixels
    down its left side."""
    w, h, rgb = lab.grab_rgb((x + 2, STRIP_Y + 2, 4, 76))
    red = 0
    for i in range(0, len(rgb), 3):
        r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
        red += 1 if r > 200 and g < 90 and b < 90 else 0
    return red >= 40


def framed_lamps(lab):
    return {name for name, x in LAMPS.items() if framed(lab, x)}


def shot(lab, name):
    full = lab.screenshot(shot_path(name))
    lab.crop(full, (0, 880, 1100, 200), os.path.join(SHOTS, "%s-strip-%d.png" % (name, LANGUAGE)))


class StuckOutputLab(unittest.TestCase):
    def test_one_stuck_output_is_told_once_and_back_once(self):
        refused_text = record_text(NOT_APPLIED, LANGUAGE)
        back_text = record_text(APPLIED, LANGUAGE)
        self.assertTrue(refused_text and back_text)
        # Product and mold delays 2 s and 3 s: the cut holds the ejector for
        # longer than the second an output is given to follow.
        with started_lab() as lab:
            def told():
                infos = [r[2] for r in lab.records(type="info")]
                return infos.count(refused_text), infos.count(back_text)

            cycles = [0]

            def cycle():
                """One Standard cycle: the mold opens, the clamp and the
                ejector are cut, the verdicts release both and the cycle is
                counted."""
                _, cut = lab.hold_input_until(0, lambda w: w & CLAMP and w & EJECTOR, timeout=DEADLINE)
                lab.wait_output(lambda w: w == IDLE, since=cut.t, timeout=DEADLINE)
                cycles[0] += 1
                lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == cycles[0], DEADLINE,
                               "cycle %d to be counted" % cycles[0])

            # ---- the ejector stuck at 0: the first cut shows the refusal.
            lab.board_command("stick 1 0")
            for n in (1, 2, 3):
                cycle()
                lab.wait_until(lambda: told()[0] >= 1, DEADLINE, "the record of the refusal")
                self.assertEqual(told(), (1, 0), "after cycle %d with the ejector stuck at 0" % n)
            # At idle the ejector only agrees: framed, alone.
            lab.wait_until(lambda: framed_lamps(lab) == {"ejector"}, DEADLINE, "the ejector's lamp framed alone")
            shot(lab, "stuck-ejector")
            self.assertEqual(told(), (1, 0))

            # Repaired: the next cut shows it; told once.
            lab.board_command("unstick 1")
            cycle()
            lab.wait_until(lambda: told()[1] >= 1, DEADLINE, "the record of the return")
            lab.wait_until(lambda: not framed_lamps(lab), DEADLINE, "no lamp framed")
            self.assertEqual(told(), (1, 1))

            # ---- the clamp stuck at 1: idle shows the refusal at once.
            lab.board_command("stick 0 1")
            lab.wait_until(lambda: told()[0] >= 2, DEADLINE, "the record of the clamp's refusal")
            for n in (1, 2, 3):
                cycle()
                self.assertEqual(told(), (2, 1), "after cycle %d with the clamp stuck at 1" % n)
            lab.wait_until(lambda: framed_lamps(lab) == {"clamp"}, DEADLINE, "the clamp's lamp framed alone")
            shot(lab, "stuck-clamp")
            self.assertEqual(told(), (2, 1))

            # Repaired: idle shows it off at once; told once.
            lab.board_command("unstick 0")
            lab.wait_until(lambda: told()[1] >= 2, DEADLINE, "the record of the clamp's return")
            lab.wait_until(lambda: not framed_lamps(lab), DEADLINE, "no lamp framed")
            cycle()
            self.assertEqual(told(), (2, 2))
            print("language %d: %d cycles, records %s" % (LANGUAGE, cycles[0], told()))


if __name__ == "__main__":
    unittest.main()
