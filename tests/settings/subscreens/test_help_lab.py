#!/usr/bin/env python3
"""The help pages on the real monitor: the main window's help button shows
page 1 with the grey strip behind the viewer's buttons, "next step" and "pre
step" turn the pages, "Alarm" opens the page on answering an alarm, "Return"
closes the viewer, and the viewer opens again on the page last seen.

Usage: test_help_lab.py BUILD_DIR
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

HELP_BUTTON = (40, 335)
ALARM, PREVIOUS, NEXT, RETURN = (1375, 35), (1530, 35), (1685, 35), (1840, 35)
GRAY = (0xa0, 0xa0, 0xa4)  # Qt's gray
PAGE = (0, 70, 1920, 1010)  # the page below the strip


class HelpTest(unittest.TestCase):
    def test_help_button_shows_the_pages(self):
        with Lab(BUILD) as lab:
            lab.start()
            main = lab.grab_rgb(PAGE)
            lab.tap(*HELP_BUTTON)
            lab.wait_until(lambda: lab.pixel(1290, 0) == GRAY, DEADLINE, "the help viewer")
            self.assertEqual(lab.pixel(1919, 69), GRAY)
            self.assertNotEqual(lab.pixel(1289, 0), GRAY)
            lab.screenshot(os.path.join(SHOTS, "help-page1.png"))
            first = lab.grab_rgb(PAGE)
            self.assertNotEqual(first, main)

            lab.tap(*NEXT)
            lab.wait_until(lambda: lab.grab_rgb(PAGE) != first, DEADLINE, "page 2")
            second = lab.grab_rgb(PAGE)
            lab.tap(*ALARM)
            lab.wait_until(lambda: lab.grab_rgb(PAGE) not in (first, second), DEADLINE, "the alarm page")
            lab.screenshot(os.path.join(SHOTS, "help-alarm.png"))
            alarm = lab.grab_rgb(PAGE)

            # The alarm page is page 7: six steps back reach page 1.
            for _ in range(6):
                lab.tap(*PREVIOUS)
            lab.wait_until(lambda: lab.grab_rgb(PAGE) == first, DEADLINE, "page 1 again")
            for _ in range(6):
                lab.tap(*NEXT)
            lab.wait_until(lambda: lab.grab_rgb(PAGE) == alarm, DEADLINE, "page 7 again")

            lab.tap(*RETURN)
            lab.wait_until(lambda: lab.pixel(1290, 0) != GRAY, DEADLINE, "the viewer to close")
            lab.tap(*HELP_BUTTON)
            lab.wait_until(lambda: lab.grab_rgb(PAGE) == alarm, DEADLINE, "the viewer on the page last seen")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
