#!/usr/bin/env python3
"""A start on a full disk, on the real monitor: the installation folder lies
on a 40 MiB tmpfs of the lab's own (a mount namespace; the host's disks are
never touched). A first start with room registers a subscriber; then the
days in time.txt and resstatistics.json are set back, so that the next start
writes both, the disk is filled and the monitor started again. That start
writes config.json, time.txt and resstatistics.json, and a cycle writes
count.ini and subscriber.ini, all on the full disk: every one of them keeps
its whole content, no temporary file is left, and the HTTP interface
answers (config.json still switches it on). Room again and one more start:
the interface answers and the files are whole.

Usage: test_small_files_full_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import datetime
import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP = 1
IDLE = 0xF0
DEADLINE = 60
API = 10100
SMALL_FILES = [("cnt_net", "config.json"), ("cnt_net", "workspace", "count.ini"), ("resstatistics.json",),
               ("time.txt",), ("sysadd.txt",), ("cnt_net", "workspace", "subscriber.ini")]


def content(lab, parts):
    try:
        with open(lab.path(*parts), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def whole(parts, data):
    """True when data is a complete file of its kind (not empty, not cut)."""
    if not data:
        return False
    name = parts[-1]
    text = data.decode(errors="replace")
    if name == "config.json":
        keys = json.loads(text)
        return keys.get("devicename") == "full-start" and keys.get("device_workapifunc") is True \
            and "version" in keys and "camcount" in keys
    if name == "resstatistics.json":
        return sorted(json.loads(text)) == ["morningsEnd", "morningsStart", "nightEnd", "nightStart", "time"]
    if name == "count.ini":
        lines = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return text.startswith("[General]\n") and all(
            len(lines.get(key, "").split(",")) == 8 for key in ("list_allnum", "list_allcyclenum"))
    if name == "time.txt":
        datetime.date.fromisoformat(text.split()[0])
        return True
    if name == "sysadd.txt":
        return text.strip().lstrip("-").isdigit()
    if name == "subscriber.ini":
        # QSettings quotes the value when it holds a ";" (the monitor escapes it).
        return re.fullmatch(r'\[General\]\nsubscriber_groups=("?)@Variant\(.+\)\1\n', text, re.S) is not None
    raise AssertionError("no check for %s" % name)


def leftovers(lab):
    """Temporary files of an unfinished replacement anywhere in the folder."""
    found = []
    for folder, _dirs, files in os.walk(lab.path()):
        found += [os.path.join(folder, n) for n in files if n.endswith((".writing", ".tmp")) or ".ini." in n]
    return found


@unittest.skipUnless(monitor_lab.namespaces_work(), "needs root and namespaces (a tmpfs of the lab's own)")
class SmallFilesFullLab(unittest.TestCase):
    def cycle(self, lab):
        """One Standard cycle (mold open until the clamp is cut): cut, then released."""
        _rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)

    def api_answers(self, lab):
        status, _, body = lab.http("POST", API, "/v18/http/get_product_infos", {})
        self.assertEqual(status, 200, body.decode(errors="replace"))
        self.assertIn("detect_all", body.decode())

    def test_a_start_on_a_full_disk_keeps_every_small_file_whole(self):
        lab = Lab(BUILD, small_fs_mb=40, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]},
                  config={"devicename": "full-start", "device_workapifunc": True, "version": "1.0", "camcount": 7},
                  count={"list_allcyclenum": [40, 40, 0, 0, 0, 0, 0, 0], "list_allnum": [80, 80, 0, 0, 0, 0, 0, 0],
                         "gSyncNGNum": 3})
        with lab:
            lab.set_sysparam_fields("system7", {6: 0})
            lab.set_sysparam_fields("system2", {12: LANGUAGE})
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            status, _, body = lab.http("POST", API, "/v18/http/subscriber_baseinfo", {"subscriber": [
                {"subscriber_ip": "127.0.0.1", "subscriber_port": 9, "subscriber_topic": "detected_info"}]})
            self.assertEqual(status, 200, body)
            lab.wait_until(lambda: content(lab, SMALL_FILES[-1]) is not None, DEADLINE, "subscriber.ini")
            self.assertTrue(whole(SMALL_FILES[0], content(lab, SMALL_FILES[0])), lab.config())

            # The next start finds an ended record day and an ended
            # statistics day: it writes time.txt and resstatistics.json.
            today = datetime.date.today()
            lab._write_atomic(lab.path("time.txt"), (today - datetime.timedelta(days=1)).isoformat().encode())
            statistics = json.loads(content(lab, ("resstatistics.json",)))
            statistics["time"] = str(int(statistics["time"]) - 3 * 86400)
            lab._write_atomic(lab.path("resstatistics.json"), json.dumps(statistics, indent=4).encode())
            if content(lab, ("sysadd.txt",)) is None:
                lab._write_atomic(lab.path("sysadd.txt"), b"-1\n")
            for parts in SMALL_FILES:
                self.assertTrue(whole(parts, content(lab, parts)), "%s before the disk fills: %r" % ("/".join(parts), content(lab, parts)))

            self.assertLess(lab.fill_disk(), 4096, "the small file system is full")
            lab.restart_monitor(wait_record=False)
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            lab.screenshot(os.path.join(SHOTS, "full-start-%d.png" % LANGUAGE))
            # Two cycles on the full disk: count.ini, and subscriber.ini with
            # the pushes of their records.
            self.cycle(lab)
            self.api_answers(lab)
            self.cycle(lab)
            for parts in SMALL_FILES:
                # The old content, or a whole new one where the start found room.
                data = content(lab, parts)
                self.assertTrue(whole(parts, data), "%s whole on the full disk: %r" % ("/".join(parts), data))
            self.assertEqual(leftovers(lab), [])
            self.api_answers(lab)

            lab.free_disk()
            lab.restart_monitor()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
            self.api_answers(lab)
            for parts in SMALL_FILES:
                self.assertTrue(whole(parts, content(lab, parts)), "/".join(parts))
            self.assertGreaterEqual(lab.count_values()["list_allcyclenum"][0], 40)
            self.assertEqual(leftovers(lab), [])


if __name__ == "__main__":
    unittest.main()
