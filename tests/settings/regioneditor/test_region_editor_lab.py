#!/usr/bin/env python3
"""The region editor as a new user meets it, on the real monitor in the
monitor lab: the menu's "区域设置", a rectangle dragged with 20 moves, a ring,
a four-tap polygon ended with "结束多边形", a gesture, a polygon closed by a
double tap (continuous drawing is on), End Set and YES on a card whose syncs
take 100 ms (the store waits for them in the parameter saver, never in the
GUI thread). PARAM.db then holds the five regions (shape codes 1, 4, 2, 258, 2, the rectangle's corners as
dragged) and RECORD.db five "set" records; after a restart the rows are
unchanged and the editor shows their outlines.

Usage: test_region_editor_lab.py BUILD_DIR [unittest arguments]
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

MENU_AREA = (1800, 442)   # "区域设置" in the menu column
PANEL_X = 1800
# Rows of the side panel's template page with two cameras: 74 px, 1 px apart.
END_SET, RECT, CIRCLE, POLYGON, GESTURE = (row * 75 + 37 for row in (4, 5, 6, 7, 8))
YES = (799, 640)          # the question box's YES
# Screen boxes that change when the next screen state shows.
MENU_BOX = (1700, 265, 200, 50)       # the menu column
PANEL_BOX = (1680, 0, 240, 1080)      # the editor's side panel
QUESTION_BOX = (600, 380, 720, 160)   # the choice box's text


def white_template(lab):
    """A sampled product template for camera 1 (800 x 600 grey, white): the
    editor draws on it, a still picture, where an unsampled detection shows
    the live one."""
    width, height = 800, 600
    palette = b"".join(bytes((v, v, v, 0)) for v in range(256))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + width * height, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, width * height, 2835, 2835, 256, 0)
    folder = lab.path("cammer11")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "template0.bmp"), "wb") as f:
        f.write(header + info + palette + b"\xff" * (width * height))


def region_rows(folder):
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(folder, "PARAM.db"), uri=True, timeout=5)
    try:
        return db.execute("select name, value from cammer0 where name like 'ROI0-%' order by name").fetchall()
    finally:
        db.close()


class RegionEditorTest(unittest.TestCase):
    def shot(self, lab, name):
        lab.screenshot(os.path.join(SHOTS, "regioneditor-%s.png" % name))

    def press(self, lab, x, y, what):
        """A tap that changes the screen (a mode button's look, a polygon's
        corner); returns once the change has settled."""
        lab.tap_and_settle((x, y), None, what)

    def open_editor(self, lab):
        lab.tap_and_settle((500, 500), MENU_BOX, "the menu column")  # a touch in a view
        lab.tap_and_settle(MENU_AREA, PANEL_BOX, "the region editor")

    def test_open_draw_save_and_restart(self):
        saved = tempfile.mkdtemp(prefix="regioneditor-lab-")
        # A card whose syncs take 100 ms from End Set on; each sync is logged
        # with the thread that made it.
        card = os.path.join(saved, "card")
        os.makedirs(card)
        delay = os.path.join(card, "delay")
        sync_log = os.path.join(card, "syncs.log")
        with open(delay, "w") as f:
            f.write("0")
        slow_card = {"LD_PRELOAD": os.path.join(BUILD, "tools", "sync-delay", "libmold_sync_delay.so"),
                     "MOLD_SYNC_DELAY_FILE": delay, "MOLD_SYNC_LOG": sync_log}
        try:
            with Lab(BUILD, env=slow_card) as lab:
                lab.set_sysparam_fields("system9", {12: 1})   # continuous drawing
                white_template(lab)
                lab.start()
                self.open_editor(lab)
                self.shot(lab, "opened")

                # With continuous drawing the button that started a mode is
                # the only active one until it is pressed again.
                self.press(lab, PANEL_X, RECT, "the rectangle mode")
                before = lab.grab_rgb()
                lab.drag((400, 300), (700, 500), steps=20, ms=600)
                lab.settle(None, before, "the rectangle drawn")
                self.press(lab, PANEL_X, RECT, "the rectangle mode to end")
                self.press(lab, PANEL_X, CIRCLE, "the ring mode")
                before = lab.grab_rgb()
                lab.drag((900, 400), (1000, 500), steps=20, ms=600)
                lab.settle(None, before, "the ring drawn")
                self.press(lab, PANEL_X, CIRCLE, "the ring mode to end")
                self.press(lab, PANEL_X, POLYGON, "the polygon mode")
                for x, y in ((300, 600), (500, 620), (520, 760), (310, 740)):
                    self.press(lab, x, y, "the polygon's corner at %d,%d" % (x, y))
                self.press(lab, PANEL_X, POLYGON, "the polygon stored")   # "结束多边形"
                self.press(lab, PANEL_X, POLYGON, "the polygon mode to end")   # nothing begun
                self.press(lab, PANEL_X, GESTURE, "the gesture mode")
                points = [(1100, 250), (1150, 230), (1200, 260), (1230, 320), (1200, 380), (1140, 390),
                          (1100, 340)]
                # The finger moves on once the panel drew the way so far, as
                # an operator watches the line grow: a busy panel takes the
                # moves it has not looked at yet as one.
                subprocess.run(["xdotool", "mousemove", *map(str, points[0]), "mousedown", "1"],
                               env=lab.x_env(), check=True)
                for x, y in points[1:]:
                    before = lab.grab_rgb()
                    subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=lab.x_env(), check=True)
                    lab.settle(None, before, "the gesture's way to %d,%d" % (x, y))
                before = lab.grab_rgb()
                subprocess.run(["xdotool", "mouseup", "1"], env=lab.x_env(), check=True)
                lab.settle(None, before, "the gesture drawn")
                self.press(lab, PANEL_X, GESTURE, "the gesture mode to end")
                self.press(lab, PANEL_X, POLYGON, "the polygon mode")   # a new polygon, closed by a double tap
                for x, y in ((1300, 600), (1450, 610), (1460, 720)):
                    self.press(lab, x, y, "the polygon's corner at %d,%d" % (x, y))
                before = lab.grab_rgb()
                lab.double_tap(1310, 730, gap_ms=120)
                lab.settle(None, before, "the polygon closed")
                self.shot(lab, "drawn")
                lab.tap_and_settle((PANEL_X, END_SET), QUESTION_BOX, "the save question")
                self.shot(lab, "question")
                with open(delay, "w") as f:
                    f.write("100")
                open(sync_log, "w").close()
                lab.tap(*YES)
                lab.wait_until(lambda: len(region_rows(lab.folder)) >= 5
                               and len(lab.records(type="set")) >= 5, 30, "the regions saved and recorded")
                self.shot(lab, "saved")
                # The store waited for the card in a thread of its own, the
                # GUI thread (the machine cycle's, the process's first) never.
                with open(sync_log) as f:
                    syncs = [line.split() for line in f if "PARAM.db" in line]
                self.assertTrue(syncs, "no sync of PARAM.db was logged")
                in_gui = [s for s in syncs if s[0] == s[1]]
                self.assertEqual(in_gui, [], "End Set synced PARAM.db in the GUI thread")

                rows = region_rows(lab.folder)
                codes = [int(value.split()[4]) for _, value in rows]
                self.assertEqual(codes, [1, 4, 2, 258, 2], rows)
                self.assertTrue(rows[0][1].endswith(" 1 0 0 400 300 700 500"), rows[0])
                records = [r[2] for r in lab.records(type="set")]
                self.assertEqual(len(records), 5, records)
                self.assertTrue(records[0].startswith("1号相机成品检测增加了矩形区域1，功能是缺陷检测"), records[0])
                for name in ("PARAM.db", "RECORD.db"):
                    shutil.copy(lab.path(name), os.path.join(saved, name))

            # The same installation started again.
            with Lab(BUILD) as lab:
                for name in ("PARAM.db", "RECORD.db"):
                    shutil.copy(os.path.join(saved, name), lab.path(name))
                white_template(lab)
                lab.start()
                self.open_editor(lab)
                lab.settle(what="the outlines drawn")
                self.shot(lab, "restarted")
                self.assertEqual(region_rows(lab.folder), rows)
        finally:
            shutil.rmtree(saved, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
