#!/usr/bin/env python3
"""The README's NG in the demo, made and undone by touch on the real monitor
exactly as the README tells a newcomer (screens in Chinese), on a factory
installation with the demo's cameras and the demo's machine cycle (the
commands tools/demo sends the simulated board, read from the script):

- 重新取样 and 是 delete the templates and resample every camera ("删除所有模板",
  "所有相机重新进行模板采样"); the next cycle takes the templates of both
  cameras and both detections and opens the region editor on camera 2's
  模腔检测;
- a rectangle dragged over the whole bottom strip, 完成设定 and 是 store one
  region ("2号相机模腔检测增加了矩形区域1，…");
- the next cycle is an NG of camera 2 (the square stands elsewhere than in
  the template, only one place in 16 is the template's), "2号相机 报警": the
  alarm output on until the machine opens the door, the clamp signal cut,
  and no cycle starts while it stands: the door closing again detects once
  more and the alarm output comes on again;
- the undo in the alarm panel: 模板 in the first drop-down, 2号相机 in the
  second, 删除全部区域 and 是, 完成设定 and 是, 重新检测: the region is gone
  ("2号相机模腔检测删除了矩形区域1，功能是缺陷检测"), the NG ends and the next
  cycles pass; the machine closing the door after 删除全部区域 asks to store
  the deletion (是) and ends the NG in the same way; and the machine closing
  the door while 完成设定's question waits: the door's re-detect waits for
  是, which stores the deletion with its record, and then ends the NG.

Usage: test_demo_ng.py BUILD_DIR [unittest arguments]
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import glob
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, Lab, MESSAGE_BOX  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP, ALARM = 1, 4  # output bits; the factory set inverts the alarm's contact
DOOR = 2             # input bit of the safety door

# Where the README sends the finger (1920 x 1080).
CAMERA2 = (1400, 500)             # the right half: the second camera's picture
MENU_RESAMPLE = (1800, 365)       # 重新取样 in the menu column
BOX_YES = (800, 640)              # 是 in the shared message box
EDITOR_END_SET = (1800, 337)      # 完成设定 in the editor
EDITOR_QUAD = (1800, 412)         # 画四边形
STRIP = ((4, 982), (1916, 1072))  # the bottom strip, edge to edge, under the column too
ALARM_SOURCE = (1800, 115)        # the alarm panel's first drop-down (实时画面)
SOURCE_TEMPLATE = (1780, 40)      # 模板 in its list
ALARM_CAMERA = (1800, 175)        # the second drop-down, on the template page
CAMERA_2 = (1780, 255)            # 2 号相机 in its list
TEMPLATE_DEL_ALL = (1800, 875)    # 删除全部区域 on the alarm panel's template page
TEMPLATE_END_SET = (1800, 315)    # 完成设定 there
RE_DETECT = (1800, 1010)          # 重新检测
COMBO_WHITE = (1700, 100)         # inside the editor's first drop-down (white)
COLUMN = (1680, 0, 240, 1080)     # the menu column, the editor's and the alarm panel's
STRIP_BOX = (0, 960, 1680, 120)   # the strip beside the column (the editor shows a still picture)


def door_taken_while_asking(lab):
    """True once the monitor's log shows that the poller took the door's
    edge while a box waited: the re-detect waiting for the answer, or (a
    monitor that asks the open box again) Qt refusing the second ask."""
    for file in glob.glob(lab.path("cnt_net", "workspace", "log", "LOG_*")):
        with open(file, errors="replace") as f:
            for line in f:
                if "waits for the answer to the question whether to save" in line \
                        or "QDialog::exec: Recursive call detected" in line:
                    return True
    return False


def machine_cycle():
    """The board commands of one cycle of the demo's machine, as tools/demo
    sends them every 20 s (door closes, mold opens, door opens)."""
    with open(os.path.join(ROOT, "tools", "demo")) as f:
        found = re.search(r"printf '([^']*)' >> \"\$demo/iosim-commands.txt\"", f.read())
    if not found:
        raise AssertionError("tools/demo sends no machine cycle")
    return [line for line in found.group(1).split("\\n") if line]


class DemoNgTest(unittest.TestCase):
    def setUp(self):
        self.lab = Lab(BUILD)
        self.addCleanup(self.lab.stop)
        self.lab.start()
        os.makedirs(SHOTS, exist_ok=True)

    def shot(self, name):
        prefix = {"test_ng_made_and_undone_by_touch": "demo-ng",
                  "test_door_closing_during_the_undo": "demo-ng-door"}.get(self._testMethodName, "demo-ng-end-set")
        return self.lab.screenshot(os.path.join(SHOTS, "%s-%s.png" % (prefix, name)))

    def cycle(self):
        """One cycle of the demo's machine; returns the board time of its
        start once the door has opened again."""
        return self.cycle_ended(self.cycle_started())

    def cycle_started(self):
        start = self.lab.board_time()
        for line in machine_cycle():
            self.lab.board_command(line)
        return start

    def cycle_ended(self, start):
        lab = self.lab
        lab.wait_until(lambda: [w.word & DOOR for w in lab.input_words(since=start)][-2:] == [DOOR, 0],
                       DEADLINE, "the demo machine's cycle to end")
        return start

    def remarks(self):
        return [r[2] for r in self.lab.records()]

    def regions(self, camera, detection):
        """The number of regions of a camera's detection (1-based) in PARAM.db."""
        rows = self.lab.query("PARAM.db", "select value from cammer%d where name=?" % (camera - 1),
                              ("detect%d" % (detection - 1),))
        return int(rows[0][0].split()[0]) if rows else 0

    def answer_box(self, what):
        lab = self.lab
        lab.wait_until(lab.message_box_shown, DEADLINE, what)
        self.shot(re.sub(r"\W+", "-", what))
        lab.tap(*BOX_YES)
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to close")

    def ng_shown(self):
        """True while the alarm panel's red 重新检测 shows."""
        r, g, _ = self.lab.pixel(*RE_DETECT)
        return r > 200 and g < 80

    def alarm_on(self, word):
        return not word & ALARM

    def make_ng(self):
        """Steps 1-5 of the README's NG; the cycles that passed before it."""
        lab = self.lab
        self.assertEqual(lab.sysparam_fields("system7")[6], 1, "the factory set's alarm contact is inverted")

        # 1-2: the second camera alone with the menu column, 重新取样, 是.
        lab.tap_and_settle(CAMERA2, COLUMN, what="the second camera with the menu column")
        self.shot("menu")
        lab.tap(*MENU_RESAMPLE)
        self.answer_box("确定要重新进行模板采样")
        lab.wait_until(lambda: "所有相机重新进行模板采样" in self.remarks(), DEADLINE, "the resample's record")
        self.assertIn("删除所有模板", self.remarks())

        # The next cycle takes every camera's templates, both detections,
        # and the editor opens by itself on camera 2's mold detection.
        self.cycle()
        templates = [os.path.join("cammer%d%d" % (c, d), "template0.bmp") for c in (1, 2) for d in (1, 2)]
        lab.wait_until(lambda: all(os.path.exists(lab.path(t)) for t in templates), DEADLINE, "every template")
        lab.wait_until(lambda: min(lab.pixel(*COMBO_WHITE)) > 200, DEADLINE, "the region editor")
        lab.settle(COLUMN, what="the editor painted through")
        self.shot("editor")

        # 3-4: 画四边形, the strip, 完成设定, 是.
        lab.tap(*EDITOR_QUAD)  # the button shows no state; the drag follows it in order
        lab.drag(*STRIP, steps=12, ms=600)
        lab.settle(STRIP_BOX, what="the region drawn")
        self.shot("region")
        lab.tap(*EDITOR_END_SET)
        self.answer_box("是否保存参数的修改")
        lab.wait_until(lambda: any(r.startswith("2号相机模腔检测增加了矩形区域1，") for r in self.remarks()), DEADLINE,
                       "the region's record")
        self.assertEqual((self.regions(2, 2), self.regions(2, 1), self.regions(1, 2)), (1, 0, 0))

        # 5: the NG, at the first cycle unless the square happened to stand
        # at its template's place (one in 16); never four such in a row.
        passed = 0
        while "2号相机 报警" not in self.remarks():
            self.assertLess(passed, 4, "no NG in four cycles")
            start = self.cycle()
            passed += "2号相机 报警" not in self.remarks()
        print("cycles passed before the NG: %d" % passed)
        words = lab.output_words(since=start)
        on = [w for w in words if self.alarm_on(w.word)]
        self.assertTrue(on, [hex(w.word) for w in words])
        self.assertTrue(all(w.word & CLAMP for w in on), "the clamp signal cut with the alarm")
        # The door opening after it silences the alarm output (a monitor slow
        # to start the cycle may give its NG after this cycle's opening).
        opened = [w for w in lab.input_words(since=on[0].t) if not w.word & DOOR]
        if opened:
            lab.wait_output(lambda w: not self.alarm_on(w), since=opened[0].t)
        lab.settle(COLUMN, what="the NG shown")
        self.shot("ng")
        counted = lab.count_values()
        self.assertEqual(counted["list_failcyclenum"][:2], [0, 1], "NG数 1 on camera 2 alone")

        # While the NG stands no cycle starts: the door closing again only
        # detects once more (the NG mostly stays), and the alarm output comes
        # on with the closed door.
        alarms = self.remarks().count("2号相机 报警")
        again = self.cycle()
        self.shot("ng-after-door")
        cycles = lab.count_values()["list_allcyclenum"][1] - counted["list_allcyclenum"][1]
        if self.ng_shown():
            if cycles == 0:
                # The NG stood: the door's detection only, with the alarm output.
                self.assertEqual(self.remarks().count("2号相机 报警"), alarms)
                self.assertTrue(any(self.alarm_on(w.word) for w in lab.output_words(since=again)))
            else:
                # The door's detection passed (one in 16) and the cycle after
                # it is a new NG.
                self.assertEqual((cycles, self.remarks().count("2号相机 报警")), (1, alarms + 1))

        # If that door's detection passed by chance, the next cycle brings
        # the NG back.
        while not self.ng_shown():
            self.assertLess(passed, 8, "the NG did not come back")
            self.cycle()
            passed += 1
        return passed

    def delete_regions_in_alarm_panel(self):
        """Steps 1-3 of the undo."""
        lab = self.lab
        lab.tap(*ALARM_SOURCE)
        lab.settle(COLUMN, what="the first drop-down's list")
        self.shot("undo-source-list")
        lab.tap_and_settle(SOURCE_TEMPLATE, COLUMN, what="the template page")
        lab.tap(*ALARM_CAMERA)
        lab.settle(COLUMN, what="the second drop-down's list")
        self.shot("undo-camera-list")
        lab.tap_and_settle(CAMERA_2, (0, 0, 1920, 60), what="camera 2's template")
        self.shot("undo-template")
        lab.tap(*TEMPLATE_DEL_ALL)
        self.answer_box("确定要删除全部区域")

    def cycles_pass(self, name):
        """Two more cycles of the demo's machine pass, with no alarm."""
        lab = self.lab
        alarms = self.remarks().count("2号相机 报警")
        before = lab.count_values().get("list_allcyclenum", [0])[0]
        for _ in range(2):
            start = self.cycle()
            self.assertFalse(any(self.alarm_on(w.word) for w in lab.output_words(since=start)))
        lab.wait_until(lambda: lab.count_values().get("list_allcyclenum", [0])[0] == before + 2, DEADLINE,
                       "two more cycles counted")
        self.assertEqual(self.remarks().count("2号相机 报警"), alarms)
        self.shot(name)

    def test_ng_made_and_undone_by_touch(self):
        lab = self.lab
        self.make_ng()
        self.delete_regions_in_alarm_panel()
        lab.tap(*TEMPLATE_END_SET)
        self.answer_box("是否保存参数的修改-undo")
        lab.wait_until(lambda: "2号相机模腔检测删除了矩形区域1，功能是缺陷检测" in self.remarks(), DEADLINE,
                       "the deletion's record")
        self.assertEqual(self.regions(2, 2), 0)
        lab.settle(COLUMN, what="the alarm panel again")
        self.shot("undo-saved")
        lab.tap(*RE_DETECT)
        lab.wait_until(lambda: not self.ng_shown(), DEADLINE, "the NG to end")
        lab.settle(COLUMN, what="the OK shown")
        self.shot("undo-ok")
        self.cycles_pass("after-undo")

    def test_door_closing_during_the_undo(self):
        # The machine closes the door once the regions are deleted: the panel
        # asks to store them before it detects again, and the NG ends.
        # The rest of the machine's cycle (the mold opening, the door opening
        # again) follows once the NG has ended: this is about the door. A mold
        # opening while the question is open is read by the poller after the
        # answer, and whether the stored deletion has ended the NG by then
        # depends on how soon the store is on the disk.
        lab = self.lab
        self.make_ng()
        self.delete_regions_in_alarm_panel()
        lines = machine_cycle()
        door_closes = lines.index(next(line for line in lines if line.startswith("sleep")))
        self.assertEqual(lines[:door_closes], ["set 1 1"], "the demo machine's cycle begins with the door closing")
        start = lab.board_time()
        lab.board_command("set 1 1")
        self.answer_box("是否保存参数的修改-door")
        lab.wait_until(lambda: "2号相机模腔检测删除了矩形区域1，功能是缺陷检测" in self.remarks(), DEADLINE,
                       "the deletion's record")
        self.assertEqual(self.regions(2, 2), 0)
        lab.wait_until(lambda: not self.ng_shown(), DEADLINE, "the NG to end")
        for line in lines[door_closes:]:
            lab.board_command(line)
        self.cycle_ended(start)
        self.cycles_pass("after-door-undo")

    def test_door_closing_while_end_set_asks(self):
        # 完成设定 after 删除全部区域: while its question waits for the
        # operator the machine closes the door. The door's re-detect waits for
        # the answer: 是 stores the deletion with its record, and the NG ends.
        lab = self.lab
        self.make_ng()
        self.delete_regions_in_alarm_panel()
        lab.tap(*TEMPLATE_END_SET)
        lab.wait_until(lab.message_box_shown, DEADLINE, "完成设定's question")
        start = self.cycle_started()
        lab.wait_until(lambda: door_taken_while_asking(lab), DEADLINE, "the door's edge taken while the box waits")
        self.shot("end-set-door-question")
        lab.tap(*BOX_YES)
        lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to close")
        lab.wait_until(lambda: "2号相机模腔检测删除了矩形区域1，功能是缺陷检测" in self.remarks(), DEADLINE,
                       "the deletion's record")
        self.assertEqual(self.regions(2, 2), 0)
        lab.wait_until(lambda: not self.ng_shown(), DEADLINE, "the NG to end")
        self.cycle_ended(start)
        self.cycles_pass("after-end-set-door")


if __name__ == "__main__":
    unittest.main(verbosity=2)
