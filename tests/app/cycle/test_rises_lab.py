#!/usr/bin/env python3
"""The machine cycle as a plant meets it, on the real monitor with the
simulated board: one opening is one cycle however the contact bounces, every
cut the monitor makes is answered whatever inputs rise together, and no
unrelated box holds the machine.

OneOpeningLab: three openings each, with the product and mold checks 0.5 s
and 1.0 s after the rise. Each opening is cut once and released once at its
verdict, and counted once: a contact that bounces at the rise (10 ms high,
15 ms low), one that drops for 30 ms 300 ms after the rise (both with the
factory input filter and with 100 ms), two ejector strokes (semi-automatic),
the door closing during the countdown (door trigger), input 4 standing in
for input 1 and rising 100 ms after it. The mold check's trigger rising
during the product countdown still starts the mold check.

AnsweredLab: inputs rising together where one stands in for the other
(input 4 used for Open with input 1, for Back with input 3, standard,
two-colour and turntable): the clamp is freed at every verdict.

BoxesLab: detection stopped while a rise waits for the product countdown
frees the clamp at the stop, and the openings after the start are normal;
the login box open while the door answers an NG (the part taken out): the
clamp is freed when the door closes and the next openings are cut, freed
and counted, the box still open; the timed release of a mold NG comes on
time while an unrelated question waits.

The inputs of an opening stay as they are for forty polls of the board after
the release (the mold-open contact stays made until the closing mold leaves
it), and then the test lets the monitor poll the board a hundred times (its
own activity, not a clock) before it looks for a cut that should not be
there.

Usage: test_rises_lab.py BUILD_DIR [unittest arguments]
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, MESSAGE_BOX, Lab  # noqa: E402

import mold_check_lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP, EJECTOR, ALARM = 1, 2, 4    # outputs requested on
MOLD_OPEN, DOOR, EJECTOR_BACK, SPARE = 1, 2, 4, 8   # input bits
QUIET_POLLS = 100                  # the monitor's polls after an opening

# The panel: a point of the camera picture, the menu column's start/stop and
# settings buttons, YES of a question.
CAMERA = (500, 400)
MENU_TOP = (1800, 134)
MENU_START_STOP = (1800, 211)
MENU_SETTINGS = (1800, 288)
QUESTION_YES = (800, 640)

def fields(**named):
    """Rows of "sysparam" as {row: {index: value}} from named settings."""
    where = {"sysFun": ("numFailDetect", 0), "moldSide": ("numFailDetect", 1),
             "semiAuto": ("system1", 0), "stopNoClamp": ("system1", 4), "reCheck": ("system1", 6),
             "spareInSync": ("system3", 0), "doorTrigger": ("system3", 10),
             "filter": ("system6", 8), "pswStop": ("system6", 11),
             "moldNgTimed": ("system9", 10), "out4Pulse": ("system9", 11)}
    rows = {}
    for name, value in named.items():
        row, index = where[name]
        rows.setdefault(row, {})[index] = value
    return rows


class Machine:
    """The monitor on a started lab as the machine sees it: the outputs it
    requests (through the contact types at rest), its count of cycles."""

    def __init__(self, lab, rest_inputs=0):
        self.lab = lab
        self.rest_inputs = rest_inputs
        self.idle = lab.wait_output(lambda w: True).word
        if rest_inputs:
            lab.set_inputs(rest_inputs)
        lab.wait_until(lambda: self.requested_now() == 0, DEADLINE, "the outputs at rest")
        # What the inputs at rest start (the door trigger's check) is over.
        lab.await_polls(QUIET_POLLS)
        lab.wait_until(lambda: self.requested_now() == 0, DEADLINE, "the outputs at rest")

    def requested(self, word):
        return word ^ self.idle

    def requested_now(self):
        words = self.lab.output_words()
        return self.requested(words[-1].word) if words else 0

    def cycles(self):
        return self.lab.count_values().get("list_allcyclenum", [0])[0]

    def clamp_steps(self, since):
        """The clamp as the monitor asked for it from `since` on: True cut,
        False free, repeats folded."""
        steps = []
        for w in self.lab.output_words(since=since):
            cut = bool(self.requested(w.word) & CLAMP)
            if not steps or steps[-1] != cut:
                steps.append(cut)
        return steps

    def opening(self, command, test):
        """One opening driven by the board command `command` (its inputs
        left as they are until the cycle is over): cut once, released once,
        counted once; then the inputs back at rest and the monitor given a
        hundred polls to show a cut that does not belong."""
        lab = self.lab
        before = self.cycles()
        t = lab.board_time()
        lab.board_command(command)
        lab.wait_until(lambda: self.clamp_steps(t)[:2] == [True, False] and self.cycles() > before,
                       DEADLINE, "the opening's cut, release and count (%s)" % command)
        released = [w.t for w in lab.output_words(since=t) if not self.requested(w.word) & CLAMP][0]
        # The mold-open contact stays made for a moment after the release,
        # until the closing mold leaves it.
        lab.await_polls(40)
        lab.set_inputs(self.rest_inputs)
        lab.await_polls(QUIET_POLLS)
        test.assertEqual(self.clamp_steps(t), [True, False], "the clamp cut once and released once (%s)" % command)
        test.assertEqual(self.cycles(), before + 1, "one cycle counted (%s)" % command)
        return released - t


def machine_lab(delays=(5, 10), **named):
    lab = Lab(BUILD, sysparam={"trigInDelay": [delays[0], delays[1], 2, 2, 2, 2, 2, 2]})
    for row, values in fields(**named).items():
        lab.set_sysparam_fields(row, values)
    lab.set_sysparam_fields("system7", {6: 0})   # the alarm contact normal
    lab.set_sysparam_fields("system2", {17: 0})  # no warning of a missing input
    return lab


class OneOpeningLab(unittest.TestCase):
    def openings(self, command, rest_inputs=0, n=3, **named):
        with machine_lab(**named) as lab:
            lab.start()
            machine = Machine(lab, rest_inputs)
            times = [machine.opening(command, self) for _ in range(n)]
            print("%s %s: released %s s after the rise" % (command, named, " ".join("%.2f" % t for t in times)))

    def test_a_contact_that_bounces_at_the_rise(self):
        for filter_tenths in (0, 1):
            with self.subTest(filter=filter_tenths):
                self.openings("seq 1 10 0 15 1", filter=filter_tenths)

    def test_a_contact_that_drops_while_the_mold_is_open(self):
        for filter_tenths in (0, 1):
            with self.subTest(filter=filter_tenths):
                self.openings("seq 1 300 0 30 1", filter=filter_tenths)

    def test_two_ejector_strokes_semi_automatic(self):
        # The first stroke during the product countdown starts the mold
        # check; the second comes while it counts down.
        self.openings("seq 1 200 5 100 1 500 5 100 1", semiAuto=1)

    def test_the_door_closing_during_the_countdown_with_the_door_trigger(self):
        self.openings("seq 3 300 1 100 3", rest_inputs=DOOR, doorTrigger=1)

    def test_input_4_for_open_rising_100_ms_after_input_1(self):
        self.openings("seq 1 100 9", spareInSync=1)

    def test_the_mold_checks_trigger_during_the_product_countdown(self):
        self.openings("seq 1 200 5", semiAuto=1)


class AnsweredLab(unittest.TestCase):
    def openings(self, command, **named):
        with machine_lab(**named) as lab:
            lab.start()
            machine = Machine(lab)
            for _ in range(3):
                machine.opening(command, self)

    def test_inputs_1_and_4_together_with_input_4_for_open(self):
        self.openings("in 9", spareInSync=1)

    def test_inputs_3_and_4_together_with_input_4_for_back(self):
        self.openings("seq 1 200 13", spareInSync=3, semiAuto=1)

    def test_inputs_3_and_4_together_two_colour(self):
        self.openings("seq 1 200 13", spareInSync=3, sysFun=1, moldSide=0)

    def test_inputs_1_and_4_together_on_the_turntable(self):
        self.openings("in 9", spareInSync=1, sysFun=2, moldSide=2)


class BoxesLab(unittest.TestCase):
    def menu(self, lab):
        # A touch on the camera picture shows the menu column (and keeps it).
        lab.tap(*CAMERA)
        lab.wait_until(lambda: lab.pixel(*MENU_TOP) != lab.pixel(1800, 1000), DEADLINE, "the menu column")
        lab.await_polls(20)

    def test_a_stop_while_a_rise_waits_frees_the_clamp(self):
        with machine_lab(delays=(30, 10), semiAuto=1, pswStop=0, stopNoClamp=0) as lab:
            lab.start()
            machine = Machine(lab)
            machine.opening("seq 1 200 5", self)
            # The mold check's trigger waits for the product countdown (3 s).
            t = lab.board_time()
            lab.board_command("seq 1 300 5")
            lab.wait_until(lambda: len(lab.input_words(since=t)) >= 2, DEADLINE, "both rises")
            lab.wait_until(lambda: machine.requested_now() & CLAMP, DEADLINE, "the clamp cut")
            self.menu(lab)
            lab.tap(*MENU_START_STOP)
            lab.wait_until(lab.message_box_shown, DEADLINE, "the stop question")
            lab.screenshot(os.path.join(SHOTS, "rises-stop-question.png"))
            asked = lab.board_time()
            lab.tap(*QUESTION_YES)
            lab.wait_until(lambda: any(not machine.requested(w.word) & CLAMP for w in lab.output_words(since=asked)),
                           DEADLINE, "the clamp freed at the stop")
            lab.set_inputs(0)
            lab.await_polls(QUIET_POLLS)
            self.assertFalse(machine.requested_now() & CLAMP, "the clamp stays free while stopped")
            self.menu(lab)
            lab.tap(*MENU_START_STOP)   # start: no question
            lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "no question")
            lab.await_polls(QUIET_POLLS)
            for _ in range(2):
                machine.opening("seq 1 200 5", self)

    def ng_lab(self, **named):
        """The mold check finds the part left in the mold until the test
        switches the camera to the empty mold's picture."""
        lab = machine_lab(**named)
        mold_check_lab.set_up(lab, {"lab-part.pgm": True, "lab-empty.pgm": False})
        return lab

    def test_the_login_box_open_while_the_door_answers_an_ng(self):
        lab = self.ng_lab()
        lab.set_sysparam("isPswUsed", "1")
        with lab:
            lab.start()
            machine = Machine(lab, rest_inputs=DOOR)
            self.menu(lab)
            box = lab.tap_and_settle(MENU_SETTINGS, MESSAGE_BOX, "the login box")
            lab.screenshot(os.path.join(SHOTS, "rises-login-box.png"))
            # The part stays in the mold: the mold check's alarm.
            rise = lab.set_inputs(DOOR | MOLD_OPEN)
            lab.wait_output(lambda w: machine.requested(w) & ALARM, since=rise)
            lab.screenshot(os.path.join(SHOTS, "rises-login-box-alarm.png"))
            # The operator takes it out; the door opens and closes.
            lab.set_simcamera_control({"images": {mold_check_lab.SERIAL: "simimages/lab-empty.pgm"}})
            lab.await_polls(QUIET_POLLS)   # the empty mold's frames reach the view
            lab.set_inputs(MOLD_OPEN)
            closed = lab.set_inputs(DOOR | MOLD_OPEN)
            freed = lab.wait_output(lambda w: not machine.requested(w) & (CLAMP | ALARM), since=closed)
            print("released %.3f s after the door closed, the login box open" % (freed.t - closed))
            lab.set_inputs(DOOR)
            lab.await_polls(QUIET_POLLS)
            self.assertEqual(lab.grab_rgb(MESSAGE_BOX), box, "the login box stays open")
            cycles = machine.cycles()
            for _ in range(2):
                machine.opening("in 3", self)
            self.assertEqual(machine.cycles(), cycles + 2)
            self.assertEqual(lab.grab_rgb(MESSAGE_BOX), box, "the login box stays open")
            lab.screenshot(os.path.join(SHOTS, "rises-login-box-after.png"))

    def test_the_timed_release_with_an_unrelated_question_open(self):
        with self.ng_lab(moldNgTimed=1, out4Pulse=4, pswStop=0) as lab:
            lab.start()
            machine = Machine(lab)
            self.menu(lab)
            lab.tap(*MENU_START_STOP)
            lab.wait_until(lab.message_box_shown, DEADLINE, "the stop question")
            question = lab.grab_rgb(MESSAGE_BOX)
            rise = lab.set_inputs(MOLD_OPEN)
            alarm = lab.wait_output(lambda w: machine.requested(w) & ALARM, since=rise)
            freed = lab.wait_output(lambda w: not machine.requested(w) & CLAMP, since=alarm.t)
            print("timed release %.3f s after the alarm (0.4 s set), a question open" % (freed.t - alarm.t))
            self.assertEqual(lab.grab_rgb(MESSAGE_BOX), question, "the question is still open")
            lab.screenshot(os.path.join(SHOTS, "rises-timed-release-question.png"))


if __name__ == "__main__":
    unittest.main()
