#!/usr/bin/env python3
"""Damaged small files at a start of the real monitor: count.ini,
cnt_net/config.json and subscriber.ini with garbage in them, and a
ResStatistics.db that is no database. Each is kept aside as
<name>.bad-<yyyyMMddhhmmss> with its content as found, what still parses is
kept (the counts of the lines that read, the integrator's keys of
config.json: the HTTP interface stays switched on), and each is told by an
"info" record and a box on the panel (four boxes, one after the other).

Usage: test_damaged_files_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import Lab, operator_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

IDLE = 0xF0
DEADLINE = 60
API = 10100
BOX_CONFIRM = (960, 640)

COUNT = (b"[General]\nlist_allnum=4, 2, 0, 0, 0, 0, 0, 0\nlist_fail\x00\x00\x17garbage\n"
         b"list_allcyclenum=4, 0, 0, 0, 0, 0, 0, 0\nlist_failcy\x00\x00\x00")
CONFIG = (b'{\n    "devicename": "line-7",\n    "device_workapifunc": true,\n'
          b'    "serveraddr": "10.\x00\x00\x13\x7f\n    "serverport": 80')
SUBSCRIBER = b"[General]\nsubscriber_groups=@Variant(\\0\\0\\0\\b\x00\x00garbage"
STATISTICS = b"not a database " * 100
FILES = {
    ("cnt_net", "workspace", "count.ini"): (COUNT, 1720, 1721, ("2",)),
    ("cnt_net", "config.json"): (CONFIG, 1722, 1723, ("3",)),
    ("cnt_net", "workspace", "subscriber.ini"): (SUBSCRIBER, 1724, 1725, ("0",)),
    ("ResStatistics.db",): (STATISTICS, 1726, 1727, ()),
}


def aside(lab, parts):
    folder = lab.path(*parts[:-1])
    return sorted(n for n in os.listdir(folder) if re.fullmatch(re.escape(parts[-1]) + r"\.bad-\d{14}", n))


def read(lab, *parts):
    with open(lab.path(*parts), "rb") as f:
        return f.read()


class DamagedFilesLab(unittest.TestCase):
    def test_damaged_small_files_are_kept_aside_recovered_and_told(self):
        lab = Lab(BUILD)
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.set_sysparam_fields("system2", {12: LANGUAGE})
            os.makedirs(lab.path("cnt_net", "workspace"), exist_ok=True)
            for parts, (text, *_rest) in FILES.items():
                with open(lab.path(*parts), "wb") as f:
                    f.write(text)
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)

            # Told: a record of each, naming its aside copy.
            def told():
                remarks = [r[2] for r in lab.records(type="info")]
                found = []
                for parts, (_text, _box, record, numbers) in FILES.items():
                    names = aside(lab, parts)
                    if len(names) != 1:
                        return None
                    want = operator_text(record, LANGUAGE)
                    for n in numbers + (operator_text(1728, LANGUAGE).replace("%1", names[0]),):
                        want = re.sub(r"%\d", lambda _m, n=n: n, want, count=1)
                    found.append(want in remarks)
                return all(found)
            lab.wait_until(told, DEADLINE, "the records of the four damaged files")

            # Kept aside as found.
            for parts, (text, *_rest) in FILES.items():
                self.assertEqual(read(lab, *(parts[:-1] + (aside(lab, parts)[0],))), text, "/".join(parts))

            # Recovered: the counts that read, the integrator's keys.
            counts = lab.count_values()
            self.assertEqual(counts["list_allnum"], [4, 2, 0, 0, 0, 0, 0, 0])
            self.assertEqual(counts["list_allcyclenum"], [4, 0, 0, 0, 0, 0, 0, 0])
            self.assertEqual(counts["list_failnum"], [0] * 8)
            config = lab.config()
            self.assertEqual(config.get("devicename"), "line-7", config)
            self.assertIs(config.get("device_workapifunc"), True, config)
            status, _, body = lab.http("POST", API, "/v18/http/get_product_infos", {})
            self.assertEqual(status, 200, body.decode(errors="replace"))
            self.assertRegex(read(lab, "cnt_net", "workspace", "subscriber.ini").decode(errors="replace"),
                             r'^\[General\]\nsubscriber_groups="?@Variant\(')

            # Four boxes, one after the other, each answered by Confirm.
            for n in range(4):
                lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "box %d" % (n + 1))
                lab.screenshot(os.path.join(SHOTS, "damaged-%d-box%d.png" % (LANGUAGE, n + 1)))
                before = lab.grab_rgb()[2]
                lab.tap(*BOX_CONFIRM)
                lab.wait_until(lambda: lab.grab_rgb()[2] != before, DEADLINE, "box %d answered" % (n + 1))
            lab.screenshot(os.path.join(SHOTS, "damaged-%d-after.png" % LANGUAGE))

            # A restart finds whole files: nothing more is kept aside or told.
            lab.restart_monitor()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            for parts in FILES:
                self.assertEqual(len(aside(lab, parts)), 1, "/".join(parts))
            self.assertEqual(lab.count_values()["list_allnum"][:2], [4, 2])


if __name__ == "__main__":
    unittest.main()
