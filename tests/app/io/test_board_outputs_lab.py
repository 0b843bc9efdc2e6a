#!/usr/bin/env python3
"""A board that answers but does not apply the outputs, on the real monitor:
the board keeps its outputs (and its echo) as they are while a Standard
cycle has the clamp and the ejector cut, so the verdicts' release never takes
effect. The panel warns and an "info" record and a log line tell of it, the
IO strip's clamp and ejector lamps show them cut as the board keeps them,
framed red, the monitor goes on sending the word; when the board applies it, a notice and a
record tell of that.

The delay from the first word not applied to the warning's record is
measured and printed, not asserted: the deadlines only end a test that would
otherwise hang.

Usage: test_board_outputs_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese (default), 1 English, 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import glob
import os
import unittest

from board_lab_setup import (
    CLAMP, DEADLINE, EJECTOR, IDLE, LAMPS, LANGUAGE, SHOTS, STRIP_Y, record_text, shot_path, started_lab)

NOT_APPLIED, APPLIED = 1660, 1661

BOX_TEXT = (600, 380, 720, 200)
# A lamp whose output the board shows otherwise than the monitor asks is
# framed red.
CLAMP_X, EJECTOR_X, RESERVE_X = LAMPS["clamp"], LAMPS["ejector"], LAMPS["reserve"]


def lamp(lab, x):
    """The middle of a lamp's bulb."""
    return lab.grab_rgb((x + 27, STRIP_Y + 27, 16, 16))[2]


def framed(lab, x):
    """Whether the lamp at x has its red frame (its left side)."""
    r, g, b = lab.pixel(x + 2, STRIP_Y + 30)
    return r > 200 and g < 90 and b < 90


def shot(lab, name):
    return lab.screenshot(shot_path(name))


def sent_words(lab, since):
    """(board time, word, applied) of every word the monitor sent from
    `since` on, those the board did not apply too (the lab's output_words
    lists the applied ones)."""
    out = []
    try:
        with open(lab.aux("iosim-outputs.log"), errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return out
    for line in lines:
        parts = line.split()
        if len(parts) >= 4 and parts[2] == "out" and float(parts[1]) >= since:
            out.append((float(parts[1]), int(parts[3], 16), "(not" not in parts[4:]))
    return out


def log_text(lab):
    text = ""
    for file in sorted(glob.glob(lab.path("cnt_net", "workspace", "log", "LOG_*"))):
        with open(file, errors="replace") as f:
            text += f.read()
    return text


class BoardOutputsLab(unittest.TestCase):
    def test_outputs_not_applied_and_applied_again(self):
        warn_text = record_text(NOT_APPLIED, LANGUAGE)
        back_text = record_text(APPLIED, LANGUAGE)
        self.assertTrue(warn_text and back_text)
        # Product and mold delays 2 s and 3 s: the board stops applying
        # while both outputs are cut.
        with started_lab() as lab:
            rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP and w & EJECTOR, timeout=DEADLINE)
            lab.board_command("apply 0")
            # Both cut as the board shows them: lit, unlike the reserve.
            lab.wait_until(lambda: lamp(lab, CLAMP_X) == lamp(lab, EJECTOR_X) != lamp(lab, RESERVE_X), DEADLINE,
                           "the clamp and ejector lamps lit")
            lit, dark = lamp(lab, CLAMP_X), lamp(lab, RESERVE_X)

            def info(text):
                return [r for r in lab.records(type="info") if r[2] == text]
            lab.wait_until(lambda: info(warn_text), DEADLINE, "the record of the outputs not applied")
            told = lab.board_time()
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the warning on the panel")
            warn_grab = lab.grab_rgb(BOX_TEXT)[2]
            # The monitor released both; the board keeps them cut: the lamps
            # show what the board keeps, framed.
            for x in (CLAMP_X, EJECTOR_X):
                lab.wait_until(lambda: framed(lab, x), DEADLINE, "the lamp at %d framed" % x)
                self.assertEqual(lamp(lab, x), lit, "the lamp at %d shows what the board keeps" % x)
            self.assertFalse(framed(lab, RESERVE_X))
            shot(lab, "outputs-not-applied")
            lab.crop(os.path.join(SHOTS, "outputs-not-applied-%d.png" % LANGUAGE), (0, 900, 1100, 180),
                     os.path.join(SHOTS, "outputs-not-applied-strip-%d.png" % LANGUAGE))
            self.assertIn("IO board answers but does not apply the outputs", log_text(lab))

            # The verdicts' words go on being sent.
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 1, DEADLINE,
                           "the running cycle to be counted")
            first = [w for w in sent_words(lab, cut.t) if not w[2]][0]
            sent = len(sent_words(lab, told))
            lab.wait_until(lambda: len(sent_words(lab, told)) >= sent + 20, DEADLINE, "the word sent again")
            self.assertEqual({w[1] for w in sent_words(lab, told)[-10:]}, {IDLE}, "the verdicts released both")

            lab.board_command("apply 1")
            lab.wait_until(lambda: info(back_text), DEADLINE, "the record of the outputs applied again")
            lab.wait_until(lambda: lab.message_box_shown() and lab.grab_rgb(BOX_TEXT)[2] != warn_grab, DEADLINE,
                           "the notice of the outputs applied again")
            shot(lab, "outputs-applied")
            lab.wait_until(lambda: lamp(lab, CLAMP_X) == dark and not framed(lab, CLAMP_X), DEADLINE,
                           "the clamp lamp dark and unframed once the board applies the word")
            self.assertEqual(lamp(lab, EJECTOR_X), dark)
            self.assertFalse(framed(lab, EJECTOR_X))
            self.assertEqual(len(info(warn_text)), 1)
            self.assertIn("IO board: applies the outputs again", log_text(lab))

            print("first word not applied at %.3f s (board clock); record seen %.2f s later (language %d)"
                  % (first[0], told - first[0], LANGUAGE))


if __name__ == "__main__":
    unittest.main()
