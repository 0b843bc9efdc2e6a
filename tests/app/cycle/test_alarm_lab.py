#!/usr/bin/env python3
"""An NG alarm on the real monitor is always answerable: the mold check of a
part left in the mold raises the alarm; opening the safety door turns the
alarm output off and closing it checks the mold again (the part is still
there: the alarm comes back); a tap then skips this mold, which releases the
clamp and is recorded. Factory output contacts (the alarm output inverted).

The camera serves a grey picture with a white square; the mold detection's
one region counts the white pixels over the square, so every check of it is
NG, judged by the engine.

The answer is the alarm panel's "do not detect this mold" button and YES
of its question (SKIP_TAP).

Usage: test_alarm_lab.py BUILD_DIR [unittest arguments]
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, Lab  # noqa: E402

import mold_check_lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP, EJECTOR, ALARM = 1, 2, 4    # requested outputs
IDLE = 0x0F4                       # factory contacts: alarm and outputs 4..7 inverted
SAFETY_DOOR, MOLD_OPEN = 1, 0      # inputs

# The answer by touch: the panel's skip button (third row of the column at
# the right edge) asks whether to skip this mold for the one camera; YES of
# the choice box (750 x 370, centred) answers it, with its record.
SKIP_TAP = [(1800, 191), (800, 640)]
SKIP_RECORD = "1号相机不检测本模"
# Screen boxes without live pictures or the clock.
TITLE_BOX = (0, 0, 700, 60)            # the view's title line
MENU_BOX = (1700, 165, 220, 55)        # the menu column's skip button
QUESTION_BOX = (600, 380, 720, 160)    # the choice box's text


def requested(word):
    return word ^ IDLE


# IO strip lamps (Standard mode): the middle of the bulbs of the alarm output
# and of the reserve output (a normal contact, always off here).
ALARM_LAMP, RESERVE_LAMP = (472 + 27, 1080 - 85 + 27, 16, 16), (547 + 27, 1080 - 85 + 27, 16, 16)


def alarm_lamp_lit(lab):
    """The alarm lamp shows the alarm, not its inverted contact's level."""
    return lab.grab_rgb(ALARM_LAMP) != lab.grab_rgb(RESERVE_LAMP)


class AlarmAnswerTest(unittest.TestCase):
    def test_ng_alarm_door_then_tap(self):
        lab = Lab(BUILD, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
        self.lab = lab
        with lab:
            mold_check_lab.set_up(lab, {"lab-alarm.pgm": True})
            lab.start()
            self.assertEqual(lab.sysparam_fields("system7")[6], 1, "factory alarm contact is inverted")
            idle = lab.wait_output(lambda w: True)
            self.assertEqual(idle.word, IDLE)
            lab.wait_until(lambda: not alarm_lamp_lit(lab), 10, "the alarm lamp dark at idle")
            lab.set_input(SAFETY_DOOR, True)  # the door is closed

            # The mold check finds the part: clamp cut, alarm on, one record.
            rise, alarm = lab.hold_input_until(MOLD_OPEN, lambda w: requested(w) & ALARM)
            self.assertEqual(requested(alarm.word), CLAMP | ALARM)
            steps = self.steps(rise)
            self.assertEqual(steps, [CLAMP | EJECTOR, CLAMP, CLAMP | ALARM], [hex(s) for s in steps])
            lab.wait_until(lambda: self.remarks("run") == ["1号相机 报警"], DEADLINE, "the alarm record")
            lab.wait_until(lambda: alarm_lamp_lit(lab), DEADLINE, "the alarm lamp lit during the alarm")
            lab.settle(TITLE_BOX, what="the alarm shown")
            lab.screenshot(os.path.join(SHOTS, "alarm.png"))

            # The door opened: the alarm output goes off at once.
            opened = lab.set_input(SAFETY_DOOR, False)
            quiet = lab.wait_output(lambda w: not requested(w) & ALARM, since=opened)
            self.assertEqual(requested(quiet.word), CLAMP)
            self.assertLess(quiet.t - opened, 0.3)

            # Closed again: the mold is checked again, the part is still
            # there, the alarm is back; the clamp never left.
            closed = lab.set_input(SAFETY_DOOR, True)
            again = lab.wait_output(lambda w: requested(w) & ALARM, since=closed)
            self.assertEqual(requested(again.word), CLAMP | ALARM)
            self.assertLess(again.t - closed, 1.0)
            self.assertEqual(self.remarks("run"), ["1号相机 报警"])

            # The skip button skips this mold: the clamp is released, the alarm ends.
            tapped = time.monotonic()
            lab.settle(MENU_BOX, what="the skip button")
            lab.tap_and_settle(SKIP_TAP[0], QUESTION_BOX, "the skip question")
            lab.screenshot(os.path.join(SHOTS, "skip-question.png"))
            lab.tap(*SKIP_TAP[1])
            released = lab.wait_output(lambda w: requested(w) == 0, since=again.t, timeout=DEADLINE)
            self.assertEqual([s for s in self.steps(again.t) if s & ALARM], [CLAMP | ALARM])
            self.assertLess(released.t - again.t, 30)
            lab.wait_until(lambda: SKIP_RECORD in self.remarks(), DEADLINE, "the skip record")
            lab.wait_until(lambda: not alarm_lamp_lit(lab), DEADLINE, "the alarm lamp dark once answered")
            print("answered %.1f s after the tap" % (time.monotonic() - tapped))
            lab.settle(TITLE_BOX, what="the answer shown")
            lab.screenshot(os.path.join(SHOTS, "answered.png"))

            # The next cycle runs again (and finds the part again).
            rise, _ = lab.hold_input_until(MOLD_OPEN, lambda w: requested(w) & ALARM)
            self.assertEqual(self.steps(rise)[0], CLAMP | EJECTOR)

    def steps(self, since):
        """The requested output words from `since` on, repeats folded."""
        words = [requested(w.word) for w in self.lab.output_words(since=since)]
        return [w for i, w in enumerate(words) if i == 0 or w != words[i - 1]]

    def remarks(self, type=None):
        return [r[2] for r in self.lab.records(type=type)]


if __name__ == "__main__":
    unittest.main()
