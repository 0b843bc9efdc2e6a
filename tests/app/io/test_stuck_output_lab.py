#!/usr/bin/env python3
"""One output of the board that no longer follows, on the real monitor in
Standard cycles.

StuckOutputLab, cuts of seconds: first the ejector stuck at 0 (a dead
driver), then the clamp stuck at 1 (a welded relay), each through three
cycles while the other outputs obey. Each is told once ("info" record of the
refusal, and the warning), never told back while it still refuses (the
release that asks the ejector for the 0 it keeps, the cut that asks the clamp
for the 1 it keeps prove nothing), and told back once when it follows again.
The IO strip frames the refusing output's lamp, and no other.

ShortCycleOutputsLab, the staged delays of 0.5 s and 0.5 s (a cut lasts
0.5 to 1.1 s): the clamp, then the ejector stuck at 0 are told within two
cycles (the second soon after the first's warning: counted at its first
cycle, told at its second because it lasts) and told back once each when
they follow; an ejector whose echo follows 1.3 s late is one episode, one
warning, through five cycles (each begun once the board has shown the late
cut and its release); an ejector that fails every other cycle is
told once, and its repeats once with their count when the fold interval
(shortened for the lab) has passed.

Usage: test_stuck_output_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese (default), 1 English, 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import unittest

from board_lab_setup import (
    CLAMP, DEADLINE, EJECTOR, IDLE, LAMPS, LANGUAGE, SHOTS, STRIP_Y, record_text, shot_path, started_lab)
from monitor_lab import one_line, operator_text

NOT_APPLIED, APPLIED = 1660, 1661
# "did not apply the outputs %1 more times since the last warning"; one time.
REFUSED_AGAIN, REFUSED_AGAIN_ONCE = 1870, 1871
# The staged delays: 0.5 s for the product, 0.5 s for the mold.
SHORT = (5, 5)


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


def told_counts(lab, *texts):
    """How many "info" records hold each text."""
    infos = [r[2] for r in lab.records(type="info")]
    return tuple(infos.count(t) for t in texts)


class Cycles:
    """Standard cycles on a started lab: the mold opens, the clamp and the
    ejector are cut (as the board shows them or not), the verdicts release
    both and the cycle is counted."""

    def __init__(self, lab):
        self.lab = lab
        self.done = 0

    def released(self, cut):
        """Whether the board has the release of the cycle cut by `cut`, once
        the monitor asks for it: the word went out, or the board showed it
        already. The monitor sends a word only to a board that shows another
        one: with the clamp stuck at 0, the product's verdict frees the
        ejector and the board shows the idle word before the mold's verdict
        asks for it, so that verdict may send nothing."""
        if any(w.word == IDLE for w in self.lab.output_words(since=cut.t)):
            return True
        shown = self.lab.shown_words()
        return bool(shown) and shown[-1].word == IDLE

    def run(self, n=1, then=None):
        """n cycles; then(cut), when given, after each (cut: the cut's word)."""
        for _ in range(n):
            _, cut = self.lab.hold_input_until(0, lambda w: w & CLAMP and w & EJECTOR, timeout=DEADLINE)
            self.done += 1
            # Counted with the mold's verdict, after it published the release.
            self.lab.wait_until(lambda: self.lab.count_values().get("list_allcyclenum", [0])[0] == self.done,
                                DEADLINE, "cycle %d to be counted" % self.done)
            self.lab.wait_until(lambda: self.released(cut), DEADLINE, "the release of cycle %d" % self.done)
            if then:
                then(cut)


class ShortCycleOutputsLab(unittest.TestCase):
    def setUp(self):
        self.refused = record_text(NOT_APPLIED, LANGUAGE)
        self.back = record_text(APPLIED, LANGUAGE)
        self.assertTrue(self.refused and self.back)

    def told(self, lab):
        return told_counts(lab, self.refused, self.back)

    def test_outputs_stuck_at_0_are_told_within_two_cycles(self):
        with started_lab(delays=SHORT) as lab:
            cycles = Cycles(lab)
            cycles.run()
            self.assertEqual(self.told(lab), (0, 0))
            expected = [0, 0]
            for ch, name in ((0, "clamp"), (1, "ejector")):
                lab.board_command("stick %d 0" % ch)
                # Two cycles, and no more: a refusal not told by then is
                # never waited for.
                cycles.run(2)
                expected[0] += 1
                lab.wait_until(lambda: self.told(lab)[0] >= expected[0], DEADLINE,
                               "the %s's refusal told within two cycles" % name)
                lab.wait_until(lambda: framed_lamps(lab) == {name}, DEADLINE, "the %s's lamp framed alone" % name)
                shot(lab, "short-cycles-stuck-%s" % name)
                cycles.run()
                # Repaired: the next cut shows it; that record also shows
                # that every record before it is in.
                lab.board_command("unstick %d" % ch)
                cycles.run()
                expected[1] += 1
                lab.wait_until(lambda: self.told(lab)[1] >= expected[1], DEADLINE, "the %s's return told" % name)
                self.assertEqual(self.told(lab), tuple(expected), "the %s told once, back once" % name)
                lab.wait_until(lambda: not framed_lamps(lab), DEADLINE, "no lamp framed")
            print("language %d: %d cycles, records %s" % (LANGUAGE, cycles.done, self.told(lab)))

    def test_an_ejector_following_late_is_one_episode(self):
        with started_lab(delays=SHORT) as lab:
            cycles = Cycles(lab)

            def played_out(cut):
                """The machine opens again once the board has shown the
                ejector's cut, late, and let it go again: so each cut asks an
                ejector at rest (back to back, a cut could meet the late echo
                of the one before at the very moment it is asked)."""
                def done():
                    shown = lab.shown_words(cut.t)
                    rose = [i for i, w in enumerate(shown) if w.word & EJECTOR]
                    return bool(rose) and any(w.word == IDLE for w in shown[rose[0]:])
                lab.wait_until(done, DEADLINE, "the board to show the late cut and its release")

            lab.board_command("lag 1 1300")
            cycles.run(5, then=played_out)
            lab.wait_until(lambda: self.told(lab)[0] >= 1, DEADLINE, "the ejector's refusal told")
            # In time again: the next cut shows it, told once; every record
            # of the five cycles is in before that one.
            lab.board_command("lag 1 0")
            cycles.run()
            lab.wait_until(lambda: self.told(lab)[1] >= 1, DEADLINE, "the ejector's return told")
            self.assertEqual(self.told(lab), (1, 1), "one warning for the episode, one return")
            print("language %d: %d cycles, records %s" % (LANGUAGE, cycles.done, self.told(lab)))

    def test_an_ejector_failing_every_other_cycle_is_told_with_its_count(self):
        fold_ms = 60000
        again = one_line(operator_text(REFUSED_AGAIN, LANGUAGE).replace("%1", "2"))
        self.assertTrue(again)
        with started_lab(delays=SHORT, env={"MOLD_BOARD_RETELL_MS": str(fold_ms)}) as lab:
            cycles = Cycles(lab)
            for n in range(3):
                lab.board_command("stick 1 0")
                cycles.run()
                lab.board_command("unstick 1")
                cycles.run()
                if n == 0:
                    lab.wait_until(lambda: self.told(lab) == (1, 1), DEADLINE, "the first episode told")
            # The two that came again are told together once the fold
            # interval has passed since the warning.
            lab.wait_until(lambda: told_counts(lab, again)[0] >= 1, DEADLINE + fold_ms / 1000,
                           "the count of the repeats told")
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the box of the count")
            shot(lab, "outputs-refused-again")
            self.assertEqual(self.told(lab), (1, 1), "the repeats neither warned nor told back")
            self.assertEqual(told_counts(lab, again), (1,))
            print("language %d: %d cycles, records %s, count told" % (LANGUAGE, cycles.done, self.told(lab)))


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

            cycles = Cycles(lab)
            cycle = cycles.run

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
            print("language %d: %d cycles, records %s" % (LANGUAGE, cycles.done, told()))


if __name__ == "__main__":
    unittest.main()
