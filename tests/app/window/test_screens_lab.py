#!/usr/bin/env python3
"""What the operator meets on the real panel of a factory installation:

- the IO strip at idle: the alarm lamp (inverted factory contact) is dark
  like the other outputs that are off, and an input lamp lights while its
  input is on;
- the region editor's template page without template files: the live
  picture with the hint to sample first;
- a warning shown before the full-screen statistics screen is opened stays
  above it and its Confirm closes it;
- a warning that comes while a question waits (the settings' power-off
  question) is answered by its Confirm, then the question by NO;
- the help pages of the traditional Chinese and Japanese panels are their
  own (not the English ones).

Usage: test_screens_lab.py BUILD_DIR [unittest arguments]
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import MESSAGE_BOX, Lab, record_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))
DEADLINE = 30

ENGLISH, TRADITIONAL, JAPANESE = 1, 2, 3
CAMERA = (500, 400)                 # a point of the camera picture
MENU_SETTINGS, MENU_AREA, MENU_STATISTICS = (1800, 288), (1800, 442), (1800, 519)
SETTINGS_SHUT_DOWN = (60 + 1640 + 75, 65 + 240 + 27)   # the settings window is centred
QUESTION_NO = (1120, 640)
MENU_TOP = (1800, 134)              # the menu's first button ("Multi-screen")
HELP_BUTTON = (40, 335)
HELP_ALARM = (1375, 35)
GRAY = (0xa0, 0xa0, 0xa4)           # behind the help viewer's buttons
BOX_CONFIRM = (960, 640)
# IO strip, Standard mode: output lamps at x 322, 397, 472 (alarm), 547
# (reserve, a normal contact) and input 1 (safety door) at 82; the lamp's
# picture above its name.
STRIP_Y = 1080 - 85


def lamp(lab, x):
    """The middle of a lamp's bulb (the picture is see-through at its edges)."""
    return lab.grab_rgb((x + 27, STRIP_Y + 27, 16, 16))


def shot(lab, name):
    return lab.screenshot(os.path.join(SHOTS, name + ".png"))


def language(lab, value):
    lab.set_sysparam_fields("system2", {12: value})


class PanelLab(unittest.TestCase):
    def test_io_strip_and_template_page_of_a_factory_installation(self):
        with Lab(BUILD) as lab:
            language(lab, ENGLISH)
            lab.start()
            lab.wait_until(lambda: lamp(lab, 472) == lamp(lab, 547), DEADLINE,
                           "the alarm lamp dark at idle, like the reserve output's")
            door = lamp(lab, 82)
            lab.set_input(1, True)
            lab.wait_until(lambda: lamp(lab, 82) != door, DEADLINE, "the safety door's lamp to light")
            shot(lab, "io-strip-idle-door-open")
            lab.crop(os.path.join(SHOTS, "io-strip-idle-door-open.png"), (0, 900, 1100, 180),
                     os.path.join(SHOTS, "io-strip-idle-door-open-strip.png"))
            self.assertEqual(lamp(lab, 472), lamp(lab, 547))

            main = lab.grab_rgb((0, 0, 1600, 800))
            lab.tap(*CAMERA)
            lab.wait_until(lambda: lab.pixel(*MENU_TOP) != lab.pixel(1800, 1000), DEADLINE, "the menu column")
            lab.tap(*MENU_AREA)
            lab.wait_until(lambda: lab.grab_rgb((0, 0, 1600, 800)) != main, DEADLINE, "the region editor")
            shot(lab, "region-editor-factory")

    def test_a_warning_stays_above_the_statistics_screen(self):
        with Lab(BUILD) as lab:
            language(lab, ENGLISH)
            lab.set_sysparam_fields("system2", {17: 1})   # no input for 1 s warns
            lab.set_sysparam_fields("system6", {9: 1})    # statistics on
            lab.start()
            self.assertFalse(lab.message_box_shown(dark_inside=True))
            lab.pulse_input(0, 300)
            lab.wait_until(lambda: lab.message_box_shown(dark_inside=True), DEADLINE, "the no-input warning")
            lab.tap(*CAMERA)
            lab.wait_until(lambda: lab.pixel(*MENU_TOP) != lab.pixel(1800, 1000), DEADLINE, "the menu column")
            before = lab.grab_rgb((0, 0, 500, 300))
            lab.tap(*MENU_STATISTICS)
            lab.wait_until(lambda: lab.grab_rgb((0, 0, 500, 300)) != before, DEADLINE, "the statistics screen")
            lab.wait_until(lambda: lab.message_box_shown(dark_inside=True), DEADLINE, "the warning above the statistics screen")
            shot(lab, "warning-over-statistics")
            lab.tap(*BOX_CONFIRM)
            lab.wait_until(lambda: not lab.message_box_shown(dark_inside=True), DEADLINE, "Confirm to close the warning")
            shot(lab, "statistics-after-confirm")

    def test_a_warning_over_a_waiting_question_takes_its_confirm(self):
        with Lab(BUILD) as lab:
            language(lab, ENGLISH)
            lab.set_sysparam_fields("system2", {17: 5})   # no input for 5 s warns
            lab.start()
            # The settings' power-off question is open before the cycle
            # starts, so the time-out comes while it waits, however long a
            # busy machine takes to open it.
            lab.tap(*CAMERA)
            lab.wait_until(lambda: lab.pixel(*MENU_TOP) != lab.pixel(1800, 1000), DEADLINE, "the menu column")
            lab.tap(*MENU_SETTINGS)
            lab.wait_until(lambda: lab.pixel(*SETTINGS_SHUT_DOWN) != lab.pixel(1800, 1000), DEADLINE,
                           "the settings window")
            lab.tap(*SETTINGS_SHUT_DOWN)
            lab.wait_until(lambda: lab.message_box_shown(dark_inside=True), DEADLINE, "the power-off question")
            question = lab.grab_rgb(MESSAGE_BOX)
            lab.pulse_input(0, 300)
            warned = record_text(335, ENGLISH)
            lab.wait_until(lambda: warned in [r[2] for r in lab.records(type="info")], DEADLINE,
                           "the no-input warning")
            lab.wait_until(lambda: lab.grab_rgb(MESSAGE_BOX) != question, DEADLINE, "the warning over the question")
            shot(lab, "warning-over-question")
            lab.tap(*BOX_CONFIRM)
            lab.wait_until(lambda: lab.grab_rgb(MESSAGE_BOX) == question, DEADLINE,
                           "Confirm to close the warning and give the question back")
            lab.tap(*QUESTION_NO)
            lab.wait_until(lambda: not lab.message_box_shown(dark_inside=True), DEADLINE, "NO to answer the question")
            shot(lab, "question-answered")
            self.assertFalse([c for c in lab.command_log() if "init 0" in c or "reboot" in c])
            self.assertEqual([r[2] for r in lab.records(type="info")].count(warned), 1)

    def test_help_pages_in_traditional_chinese_and_japanese(self):
        pages = {}
        for value, name in ((ENGLISH, "en"), (TRADITIONAL, "tw"), (JAPANESE, "ja")):
            with Lab(BUILD) as lab:
                language(lab, value)
                lab.start()
                lab.tap(*HELP_BUTTON)
                lab.wait_until(lambda: lab.pixel(1290, 0) == GRAY, DEADLINE, "the help viewer")
                shot(lab, "help-%s-page1" % name)
                first = lab.grab_rgb((0, 70, 1920, 1010))
                lab.tap(*HELP_ALARM)
                lab.wait_until(lambda: lab.grab_rgb((0, 70, 1920, 1010)) != first, DEADLINE, "the alarm page")
                shot(lab, "help-%s-alarm" % name)
                pages[name] = first
        self.assertNotEqual(pages["tw"], pages["en"])
        self.assertNotEqual(pages["ja"], pages["en"])
        self.assertNotEqual(pages["ja"], pages["tw"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
