#!/usr/bin/env python3
"""The real program with its HTTP interface: mold_monitor in a temporary
installation folder (offscreen, the two simulated cameras, the simulated IO
board of tools/iosim, the recording command runner, a known count.ini and the
device name "M1"), asked on port 10100 with python3-requests, with the
subscriber tool as push peer.

Port 10100 is fixed: the script runs itself in a network and IPC namespace
of its own where the system allows it (loopback only); CTest also holds the
lock port_10100.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import requests

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "monitor-lab"))
from monitor_lab.common import DEADLINE, LabError, wait_until  # noqa: E402

BUILD = os.environ.get("MOLD_BUILD_DIR", "build")
SOURCE = os.environ.get("MOLD_SOURCE_DIR", ".")
STAGE = os.environ.get("MOLD_STAGE_DIR") or os.path.join(BUILD, "stage")
MONITOR = os.path.join(BUILD, "src/app/window/mold_monitor")
IOSIM = os.path.join(BUILD, "tools/iosim/mold_iosim")
SUBSCRIBER = os.path.join(SOURCE, "tools/api-subscriber/api-subscriber")
BASE = "http://127.0.0.1:10100/v18/http/"
ROUTES = ["get_product_infos", "production_count_bytime", "get_last_detectinfo", "get_detected_picture",
          "get_records", "set_clear_curcount", "set_localclock", "subscriber_baseinfo"]
COUNT_INI = """[General]
list_allnum=3, 4, 0, 0, 0, 0, 0, 0
list_failnum=1, 2, 0, 0, 0, 0, 0, 0
list_allcyclenum=3, 4, 0, 0, 0, 0, 0, 9
list_failcyclenum=1, 1, 0, 0, 0, 0, 0, 0
gSyncNGNum=2
gSyncNGcycleNum=2
"""


def own_network():
    """Re-runs this script in a network and IPC namespace of its own."""
    if os.environ.get("MOLD_OWN_NET") == "1" or not shutil.which("unshare"):
        return
    if subprocess.run(["unshare", "--net", "--ipc", "true"], capture_output=True).returncode != 0:
        print("no network namespace of our own: relying on the port lock", flush=True)
        return
    os.environ["MOLD_OWN_NET"] = "1"
    script = "ip link set lo up && exec \"$0\" \"$@\""
    os.execvp("unshare", ["unshare", "--net", "--ipc", "sh", "-c", script, sys.executable] + sys.argv)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds):
    """True once condition() holds, False after the deadline: seconds, at
    least the lab's deadline (it only ends a wait that would otherwise hang)."""
    try:
        wait_until(condition, max(seconds, DEADLINE))
        return True
    except LabError:
        return False


class Monitor:
    """One installation folder with the board and the program running."""

    def __init__(self, api, config=None):
        self.dir = tempfile.mkdtemp(prefix="mold-api-")
        shutil.copytree(STAGE, self.dir, dirs_exist_ok=True)
        os.makedirs(self.path("cnt_net/workspace"), exist_ok=True)
        with open(self.path("cnt_net/config.json"), "w") as f:
            json.dump(dict({"devicename": "M1", "device_workapifunc": api}, **(config or {})), f)
        with open(self.path("cnt_net/workspace/count.ini"), "w") as f:
            f.write(COUNT_INI)
        self.commands = self.path("iosim-commands.txt")
        open(self.commands, "w").close()
        self.children = []
        self.board = self.spawn([IOSIM, "--link", self.path("ttyIO"), "--log", self.path("iosim-out.log"),
                                 "--commands", self.commands], "iosim.log")
        assert wait_for(lambda: os.path.exists(self.path("ttyIO")), 30), "simulated board did not start"
        # GLOG_v=1: the lines of every push and request, which test_2 reads,
        # are written only at the verbose level.
        env = dict(os.environ, MOLD_SERIAL_DEVICE=self.path("ttyIO"), MOLD_RECORD_COMMANDS="1",
                   QT_QPA_PLATFORM="offscreen", GLOG_v="1")
        self.program = self.spawn([MONITOR], "console.log", env)
        up = wait_for(self.listening, 30)
        assert up, "the monitor did not listen on 10100:\n" + self.read("console.log")

    def path(self, relative):
        return os.path.join(self.dir, relative)

    def read(self, relative):
        try:
            with open(self.path(relative), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def spawn(self, argv, log, env=None):
        out = open(self.path(log), "wb")
        p = subprocess.Popen(argv, cwd=self.dir, stdout=out, stderr=subprocess.STDOUT, env=env)
        self.children.append((p, out))
        return p

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", 10100), timeout=0.2):
                return self.program.poll() is None
        except OSError:
            return False

    def board_commands(self, text):
        with open(self.commands, "a") as f:
            f.write(text)

    def log_text(self):
        folder = self.path("cnt_net/workspace/log")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def stop(self):
        for p, out in reversed(self.children):
            if p.poll() is None:
                p.send_signal(2)  # SIGINT: the program ends as on Ctrl-C
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            out.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def post(route, body=None, host="127.0.0.1"):
    return requests.post("http://%s:10100/v18/http/%s" % (host, route), json=body, timeout=DEADLINE)


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.m = Monitor(api=True)

    @classmethod
    def tearDownClass(cls):
        cls.m.stop()

    def test_1_product_infos_from_the_known_counters(self):
        r = post("get_product_infos")
        self.assertEqual(r.status_code, 200)
        sn = r.headers["Device-ID"]
        self.assertTrue(sn)
        self.assertEqual(r.headers["Access-Control-Allow-Origin"], "*")
        expected = ('{"code":0,"msg":"OK","result":{"camera_count":2,"detect_all":9,"detect_all_detail":[3,4],'
                    '"detect_ng":2,"detect_ng_detail":[1,2],"detect_status":0,"device_id":"M1","device_sn":%s,'
                    '"run_status":1}}' % json.dumps(sn))
        self.assertEqual(r.content.decode("utf-8"), expected)

    def test_2_cycle_record_is_pushed_to_the_subscriber(self):
        port = free_port()
        folder = self.m.path("pushes")
        sub = self.m.spawn([sys.executable, SUBSCRIBER, "--port", str(port), "--out", folder], "subscriber.log")
        self.assertTrue(wait_for(lambda: "listening" in self.m.read("subscriber.log"), 10))
        r = post("subscriber_baseinfo", {"subscriber": [
            {"subscriber_ip": "127.0.0.1", "subscriber_port": port, "subscriber_topic": "detected_info"}]})
        self.assertEqual(r.json()["result"], {"subscribe_result": ["127.0.0.1;%d;detected_info" % port]})

        # Door closed, mold open: one standard cycle on the simulated board.
        self.m.board_commands("set 1 1\nsleep 500\npulse 0 1500\n")
        pushed = os.path.join(folder, "1.json")
        self.assertTrue(wait_for(lambda: os.path.exists(pushed), 15), self.m.read("console.log")[-2000:])
        with open(pushed, encoding="utf-8") as f:
            push = json.load(f)
        # The cycle's result pictures are listed once the writer has saved
        # them, those of the product detection (often saved while the cycle
        # still ran) as well as the mold detection's.
        self.assertTrue(wait_for(lambda: len(post("get_last_detectinfo").json()["result"]["pictures"]) >= 3, 30),
                        "the result pictures never listed")
        last = post("get_last_detectinfo").json()["result"]
        pictures = last.pop("pictures")
        self.assertEqual([(p["camera_index"], p["detect_index"], p["detect_result"]) for p in pictures],
                         [(0, 0, True), (0, 1, True), (1, 0, True)], pictures)
        for p in pictures:
            self.assertRegex(p["picture_name"], r"^\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d\.jpg$")
        self.assertRegex(last["uuid"], r"^V18#M1@[0-9a-f]+$")
        self.assertEqual(push["target"], "/v18/http/post_detected_info")
        self.assertEqual(push["body"], last)
        self.assertEqual(push["headers"]["User-Agent"], last["uuid"])
        self.assertEqual(push["headers"]["Content-Type"], "application/json")
        self.assertTrue(wait_for(lambda: "app-recv(ms): 1 app-parse(ms): 2" in self.m.log_text(), 30))
        sub.send_signal(2)

    def test_3_clear_counters_and_clock(self):
        r = post("set_clear_curcount")
        self.assertEqual(r.content, b'{"code":0,"msg":"OK","result":{}}')
        self.assertNotIn("Content-Type", r.headers)
        # count.ini is written by a thread of its own, after the reply.
        self.assertTrue(wait_for(lambda: "list_allnum=0, 0, 0, 0, 0, 0, 0, 0" in
                                 self.m.read("cnt_net/workspace/count.ini"), 30))
        count = self.m.read("cnt_net/workspace/count.ini")
        for key in ("list_allnum", "list_failnum", "list_allcyclenum", "list_failcyclenum"):
            self.assertIn("%s=0, 0, 0, 0, 0, 0, 0, 0" % key, count)
        self.assertIn("gSyncNGNum=0", count)
        self.assertIn("gSyncNGcycleNum=0", count)

        for bad in ("2024-3-1 08:00:00", "2024-03-01T08:00:00"):
            self.assertEqual(post("set_localclock", {"datetime": bad}).json()["result"], {"result": "时间格式错误"})
        self.assertEqual(post("set_localclock", {"datetime": "2024-03-01 08:00:00"}).json()["result"],
                         {"result": "success"})
        lines = self.m.read("command_runner.log").splitlines()
        date = [i for i, l in enumerate(lines) if l.endswith("RECORDED date -s '2024-03-01 08:00:00'")]
        clock = [i for i, l in enumerate(lines) if l.endswith("RECORDED hwclock --systohc")]
        self.assertTrue(date and clock and clock[-1] > date[-1], lines)

        # The records as the sqlite3 command reads them, once the records'
        # writer (a thread of its own) has stored them.
        def rows():
            done = subprocess.run(["sqlite3", "-cmd", ".timeout 5000", self.m.path("RECORD.db"),
                                   "SELECT remarks || '|' || recordtype FROM RECORD WHERE recordtype = 'API';"],
                                  capture_output=True, text=True)
            return done.stdout.split("\n") + [done.stderr]
        wanted = ["API: 清除计数|API", "API: 修改系统时间,2024-03-01 08:00:00|API"]
        self.assertTrue(wait_for(lambda: all(w in rows() for w in wanted), 30), rows())

    def test_unknown_path(self):
        r = post("nothing_here")
        self.assertEqual(r.status_code, 404)
        self.assertEqual(r.content, b'{"code":-1,"msg":"no found url","result":{}}')


class SwitchedOffTest(unittest.TestCase):
    def test_every_route_is_refused_on_both_loopbacks(self):
        m = Monitor(api=False)
        try:
            for host in ("127.0.0.1", "[::1]"):
                for route in ROUTES:
                    r = post(route, {"datetime": "2024-03-01 08:00:00"}, host)
                    self.assertEqual(r.status_code, 403, route)
                    self.assertEqual(r.content.decode("utf-8"), '{"code":-1,"msg":"未启用API服务","result":{}}')
                    self.assertNotIn("Content-Type", r.headers)
                    self.assertNotIn("Device-ID", r.headers)
            self.assertNotIn("date -s", m.read("command_runner.log"))
        finally:
            m.stop()


if __name__ == "__main__":
    own_network()
    unittest.main(verbosity=2)
