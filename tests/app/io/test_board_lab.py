#!/usr/bin/env python3
"""The IO board's device removed and brought back at the same path, on the
real monitor: the board is taken away while a Standard cycle has the clamp
and the ejector cut. The panel warns and an "info" record and a log line tell
of the loss; the running cycle ends with its verdicts; the board, brought
back at the same link, is talked to again and gets the outputs wanted now;
a notice and a record tell of the return, and the next Standard cycle (an
input 0 pulse) cuts and releases as usual.

The delays from the removal to the warning's record and from the return to
the first words the board gets are measured and printed, not asserted: the
deadlines only end a test that would otherwise hang.

Usage: test_board_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese (default), 1 English, 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import glob
import os
import unittest

from board_lab_setup import CLAMP, DEADLINE, EJECTOR, IDLE, LANGUAGE, record_text, shot_path, started_lab

BOARD_LOST, BOARD_BACK = 1520, 1521


def shot(lab, name):
    return lab.screenshot(shot_path(name))


BOX_TEXT = (600, 380, 720, 200)


def log_text(lab):
    text = ""
    for file in sorted(glob.glob(lab.path("cnt_net", "workspace", "log", "LOG_*"))):
        with open(file, errors="replace") as f:
            text += f.read()
    return text


class BoardLossLab(unittest.TestCase):
    def test_device_removed_and_brought_back(self):
        lost_text = record_text(BOARD_LOST, LANGUAGE)
        back_text = record_text(BOARD_BACK, LANGUAGE)
        # Product and mold delays 2 s and 3 s: the board goes while both
        # outputs are cut.
        with started_lab() as lab:
            rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP and w & EJECTOR, timeout=DEADLINE)
            removed = lab.stop_board()
            self.assertFalse(os.path.lexists(lab.aux("ttyIO")), "the device is gone")

            def info(text):
                return [r for r in lab.records(type="info") if r[2] == text]
            lab.wait_until(lambda: info(lost_text), DEADLINE, "the record of the lost board")
            warned = lab.board_time()
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the warning on the panel")
            shown = lab.board_time()
            lost_grab = lab.grab_rgb(BOX_TEXT)[2]
            shot(lab, "board-lost")
            self.assertIn("IO board lost: no answer on " + lab.aux("ttyIO"), log_text(lab))

            # The cycle that was running ends with its verdicts meanwhile.
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 1, DEADLINE,
                           "the running cycle to be counted")

            back = lab.start_board()
            first = lab.wait_output(lambda w: True, since=back, timeout=DEADLINE)
            self.assertEqual(first.word, IDLE, "the outputs wanted now: the cycle's verdicts released both")
            lab.wait_until(lambda: info(back_text), DEADLINE, "the record of the board's return")
            lab.wait_until(lambda: lab.message_box_shown() and lab.grab_rgb(BOX_TEXT)[2] != lost_grab, DEADLINE,
                           "the notice of the return")
            shot(lab, "board-back")
            self.assertEqual(len(info(lost_text)), 1)
            self.assertIn("IO board: answers again on", log_text(lab))

            # The next Standard cycle: cut at once, released by its verdicts.
            rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
            lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
            words = [w.word for w in lab.output_words(since=rise)]
            steps = [w for i, w in enumerate(words) if i == 0 or w != words[i - 1]]
            self.assertEqual(steps, [IDLE | CLAMP | EJECTOR, IDLE | CLAMP, IDLE], [hex(w) for w in words])
            lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == 2, DEADLINE, "the count")

            print("board removed at %.3f s (board clock); record of the loss seen %.2f s later, "
                  "warning on the panel %.2f s later; board back at %.3f s, first word %.3f s later "
                  "(language %d)" % (removed, warned - removed, shown - removed, back, first.t - back, LANGUAGE))


if __name__ == "__main__":
    unittest.main()
