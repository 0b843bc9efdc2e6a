#!/usr/bin/env python3
"""The real program with the companion link and the screen share switched on:
mold_monitor in a temporary installation folder (offscreen, two simulated
cameras, the simulated board, the recording command runner) starts the
stand-in companion cnt_net/vorlink/vorlink itself; the stand-in writes what
it gets to received.jsonl. A python reader takes the shared frame with ctypes
(P and V with SEM_UNDO).

Port 10431 and the share's IPC keys are fixed: the script runs itself in a
network and IPC namespace of its own where the system allows it; CTest also
holds the locks port_10431, port_10100 and shm_video.
"""
import ctypes
import json
import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ.get("MOLD_SOURCE_DIR", "."), "tests/services/program"))
import test_api_program as prog  # noqa: E402

FRAME = 1920 * 1080 * 3 // 2
SEM_UNDO = 0x1000
SHM_RDONLY = 0o10000
GETVAL = 12

libc = ctypes.CDLL(None, use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]


class SemBuf(ctypes.Structure):
    _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short), ("sem_flg", ctypes.c_short)]


def semop(semid, op, flags=SEM_UNDO):
    return libc.semop(semid, ctypes.byref(SemBuf(0, op, flags)), 1)


def read_frame(shmid, semid):
    """One frame read as the companion is to read it: P, copy, V."""
    addr = libc.shmat(shmid, None, SHM_RDONLY)
    assert addr not in (None, ctypes.c_void_p(-1).value), "shmat failed"
    try:
        assert semop(semid, -1) == 0
        data = ctypes.string_at(addr, FRAME)
        semop(semid, 1)
    finally:
        libc.shmdt(addr)
    return data


def ipcs(kind):
    """{key: (id, perms, size or nsems)} of `ipcs -m` or `ipcs -s`."""
    out = subprocess.run(["ipcs", kind], capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 5 and f[0].startswith("0x"):
            table[int(f[0], 16)] = (int(f[1]), f[3], int(f[4]))
    return table


def key(n):
    return libc.ftok(b"/tmp", n) & 0xffffffff


class CompanionProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.m = prog.Monitor(api=True, config={"device_worknetfunc": True, "device_workvideo": True})

    @classmethod
    def tearDownClass(cls):
        cls.kill_stand_in()
        cls.m.stop()

    @classmethod
    def kill_stand_in(cls):
        pid = cls.m.read("cnt_net/vorlink/vorlink.pid").strip()
        if pid:
            try:
                os.kill(int(pid), signal.SIGTERM)
            except OSError:
                pass

    def received(self, url=None):
        out = []
        for line in self.m.read("cnt_net/vorlink/received.jsonl").splitlines():
            try:
                msg = json.loads(line)
            except ValueError:
                continue
            if url is None or msg["url"] == url:
                out.append(msg)
        return out

    def wait_received(self, url, count, seconds):
        ok = prog.wait_for(lambda: len(self.received(url)) >= count, seconds)
        self.assertTrue(ok, "%s x%d not received:\n%s" % (url, count, self.m.read("cnt_net/vorlink/received.jsonl")))
        return self.received(url)

    def test_1_start_commands_and_heartbeats(self):
        beats = self.wait_received("/inline/bymain/heartbeat", 3, 20)
        lines = self.m.read("command_runner.log").splitlines()
        start = "RUN ./cnt_net/vorlink/vorlink '%s' > /dev/null 2>&1 &" % os.path.realpath(
            self.m.path("cnt_net/config.json"))
        k1 = [i for i, l in enumerate(lines) if l.endswith("RECORDED killall -9 vorlink")]
        k2 = [i for i, l in enumerate(lines) if l.endswith("RECORDED killall -9 strevid")]
        run = [i for i, l in enumerate(lines) if l.endswith(start)]
        self.assertTrue(k1 and k2 and run and k1[0] < k2[0] < run[0], "\n".join(lines))
        self.assertEqual(beats[0]["body"], {"cameracount": 2, "deviceBaseinfo": "cpu：10%，memory：10%，disk：10%",
                                            "deviceState": "运行中", "isPutVideo": True})
        gaps = [b["ms"] - a["ms"] for a, b in zip(beats[1:], beats[2:])]
        for gap in gaps:
            self.assertTrue(2000 <= gap <= 4000, gaps)

    def test_2_share_as_announced_and_read(self):
        offer = self.wait_received("/inline/bymain/offervideomem", 1, 30)[-1]["body"]["memoryinfo"]
        self.assertEqual(len(offer), 1)
        info = offer[0]
        shm = ipcs("-m")
        sem = ipcs("-s")
        self.assertEqual(key(1000) >> 24, 0xe8)
        self.assertEqual(shm.get(key(1000)), (info["shmid"], "666", 3110400))
        self.assertEqual(sem.get(key(2000)), (info["semid"], "666", 1))
        self.assertEqual({k: info[k] for k in ("cameraid", "fps", "height", "size", "width")},
                         {"cameraid": 0, "fps": 20, "height": 1080, "size": 3110400, "width": 1920})
        # The copier writes while the link is ready; the lock is free between.
        seen = [bytes(FRAME)]

        def filled():
            seen[0] = read_frame(info["shmid"], info["semid"])
            return any(seen[0][:FRAME:997])
        prog.wait_for(filled, 30)
        frame = seen[0]
        self.assertTrue(any(frame[:1920 * 1080:997]), "the Y plane stayed empty")
        self.assertTrue(any(frame[2073600:2592000:101]) and any(frame[2592000::101]))
        self.assertLessEqual(libc.semctl(info["semid"], 0, GETVAL), 1)
        self.assertTrue(prog.wait_for(lambda: os.path.exists(self.m.path("cnt_net/vorlink/frame.png")), 30))

    def test_3_http_clear_is_an_operation_record(self):
        self.assertEqual(prog.post("set_clear_curcount").status_code, 200)
        rec = self.wait_received("/inline/bymain/recordoperate", 1, 30)[-1]["body"]
        self.assertRegex(rec.pop("recordtime"), r"^\d\d\.\d\d\.\d\d$")
        self.assertEqual(rec, {"recordpassword": "未登录", "recordtype": "API", "remarks": "API: 清除计数"})

    def test_4_cycle_summary_carries_the_record_id(self):
        self.m.board_commands("set 1 1\nsleep 500\npulse 0 1500\n")
        summary = self.wait_received("/inline/bymain/detectonceinfo", 1, 30)[-1]
        last = prog.post("get_last_detectinfo").json()["result"]
        self.assertEqual(summary["user_agent"], last["uuid"])
        body = summary["body"]
        self.assertEqual(sorted(body), ["detect_detail", "dtime", "result"])
        self.assertIsInstance(body["dtime"], (int, float))
        for group in body["detect_detail"]:
            ids = [str(r["roi_id"]) for r in group["roi_detail"]]
            self.assertEqual(ids, sorted(ids))  # text order: 10 before 2
            for r in group["roi_detail"]:
                self.assertEqual(sorted(r), ["algorithm_areaMin", "algorithm_result", "algorithm_sensitivity",
                                             "algorithm_type", "is_alarm", "roi_id"])
                self.assertIn(r["is_alarm"], (0, 1))

    def test_5_stand_in_killed_comes_back(self):
        pid = int(self.m.read("cnt_net/vorlink/vorlink.pid").strip())
        beats = len(self.received("/inline/bymain/heartbeat"))
        offers = len(self.received("/inline/bymain/offervideomem"))
        os.kill(pid, signal.SIGKILL)
        # The link starts it again itself (the command runs under recording).
        self.assertTrue(prog.wait_for(lambda: self.m.read("cnt_net/vorlink/vorlink.pid").strip() not in ("", str(pid)),
                                      30))
        self.wait_received("/inline/bymain/heartbeat", beats + 1, 30)
        self.wait_received("/inline/bymain/offervideomem", offers + 1, 30)

    def test_6_sigint_removes_the_share(self):
        info = self.received("/inline/bymain/offervideomem")[-1]["body"]["memoryinfo"][0]
        self.m.program.send_signal(signal.SIGINT)
        self.m.program.wait(60)
        self.assertNotIn(info["semid"], [v[0] for v in ipcs("-s").values()])
        # The segment goes once its last reader, the stand-in, has detached.
        pid = int(self.m.read("cnt_net/vorlink/vorlink.pid").strip())
        os.kill(pid, signal.SIGTERM)
        self.assertTrue(prog.wait_for(lambda: not os.path.exists("/proc/%d" % pid), 30))
        self.assertNotIn(info["shmid"], [v[0] for v in ipcs("-m").values()])
        self.assertNotIn(info["semid"], [v[0] for v in ipcs("-s").values()])


if __name__ == "__main__":
    prog.own_network()
    unittest.main(verbosity=2)
