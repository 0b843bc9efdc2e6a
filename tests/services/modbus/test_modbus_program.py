#!/usr/bin/env python3
"""The real program's Modbus server on port 502: mold_monitor in the monitor
lab (offscreen, two simulated cameras, the simulated IO board, a known
count.ini), asked by mbpoll, python3-pymodbus, the libmodbus conformance
client mb_check and raw sockets, all inside the lab's network namespace (or
on the host under the port lock). A second monitor starts while port 502 is
taken and logs it.

Usage: test_modbus_program.py BUILD_DIR
"""
import glob
import json
import os
import re
import subprocess
import sys
import unittest

from monitor_lab import DEADLINE, Lab

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "modbus_probe.py")
MB_CHECK = os.path.join(BUILD, "tools/modbus-peers/mb_check")
COUNT = {"list_allnum": [70000, 12, 0, 0, 0, 0, 0, 0], "list_failnum": [5, 6, 0, 0, 0, 0, 0, 0],
         "list_allcyclenum": [300, 301, 0, 0, 0, 0, 0, 0], "list_failcyclenum": [7, 8, 0, 0, 0, 0, 0, 0],
         "gSyncNGNum": 41, "gSyncNGcycleNum": 9}
REGISTERS = [1, 0, 70000 & 0xFFFF, 41]


def reply_hex(tid, values):
    body = "".join("%04x" % v for v in values)
    return "%04x0000%04x0103%02x" % (tid, 3 + 2 * len(values), 2 * len(values)) + body


def pymodbus_python():
    """An interpreter that has Debian's python3-pymodbus."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([candidate, "-c", "import pymodbus.client"], capture_output=True).returncode == 0:
            return candidate
    return None


class ModbusProgram(unittest.TestCase):
    lab = None

    @classmethod
    def setUpClass(cls):
        cls.python = pymodbus_python()
        cls.lab = Lab(BUILD, screen="offscreen", count=COUNT)
        cls.lab.start()

    @classmethod
    def tearDownClass(cls):
        if cls.lab:
            cls.lab.stop()

    def probe(self, what):
        if not self.python:
            self.fail("python3-pymodbus is missing: bash .ci/install-deps")
        done = self.lab.run_in_ns([self.python, PROBE, "502", what], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def mbpoll(self):
        done = self.lab.run_in_ns(["mbpoll", "-m", "tcp", "-a", "1", "-0", "-t", "4", "-r", "0", "-c", "5", "-1",
                                   "127.0.0.1"], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return [int(v) for v in re.findall(r"^\[\d+\]:\s+(-?\d+)", done.stdout, re.M)]

    def record_rows(self):
        done = subprocess.run(["sqlite3", self.lab.path("RECORD.db"), "select count(*) from RECORD"],
                              capture_output=True, text=True, check=True)
        return int(done.stdout.strip())

    def test_1_reads(self):
        self.assertEqual(self.mbpoll(), REGISTERS + [0])
        self.assertEqual(self.probe("read")["registers"], REGISTERS)
        done = self.lab.run_in_ns([MB_CHECK, "127.0.0.1", "502"] + [str(v) for v in REGISTERS],
                                  capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_2_framing(self):
        got = self.probe("framing")
        self.assertEqual(got["partial"], "", "nine bytes are not answered")
        self.assertEqual(got["rest"], reply_hex(1, REGISTERS))
        self.assertEqual(got["two"], reply_hex(1, REGISTERS) + reply_hex(2, REGISTERS[2:]))
        self.assertEqual(got["bytewise"], reply_hex(1, REGISTERS))
        self.assertEqual(got["more"], "")

    def test_3_bad_headers_close(self):
        self.assertEqual(self.probe("headers"), {"protocol1": True, "length0": True, "length300": True})
        self.assertEqual(self.mbpoll(), REGISTERS + [0])

    def test_4_connection_limit(self):
        self.assertEqual(self.probe("limit"), {"other_served": True, "closed": 49, "served": 16})

    def test_5_refused_writes_then_clear(self):
        rows = self.record_rows()
        refused = self.probe("refusals")
        self.assertEqual((refused["function6"], refused["start5"], refused["value2"]), (1, 2, 3))
        self.assertEqual(refused["after"], REGISTERS, "a refused write clears nothing")
        cleared = self.probe("clear4")
        self.assertEqual(cleared["clear"], 0)
        self.assertEqual(cleared["after"], [1, 0, 0, 41])
        # count.ini is written by a thread of its own, after the reply.
        self.lab.wait_until(lambda: self.lab.count_values()["list_allnum"] == [0] * 8, DEADLINE,
                            "count.ini with the counters cleared")
        count = self.lab.count_values()
        self.assertEqual(count["list_allnum"], [0] * 8)
        self.assertEqual(count["list_failnum"], [0] * 8)
        for key in ("list_allcyclenum", "list_failcyclenum", "gSyncNGNum", "gSyncNGcycleNum"):
            self.assertEqual(count[key], COUNT[key], key)
        self.assertEqual(self.record_rows(), rows, "a clear over Modbus writes no record")
        # Register 4 reached as the second of two values clears too.
        cleared = self.probe("clear37")
        self.assertEqual((cleared["clear"], cleared["after"]), (0, [1, 0, 0, 41]))
        done = run_clear(self.lab, [MB_CHECK, "127.0.0.1", "502", "1", "0", "0", "41", "--clear"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


# libmodbus's words for exception 4: the panel did not take a clear in time
# (a busy machine) and nothing was cleared.
BUSY = "Slave device or server failure"


def run_clear(lab, argv, tries=10):
    """Runs a client that clears; runs it again while it failed only because
    a clear was answered "server device failure", as a master or an operator
    would."""
    for _ in range(tries):
        done = lab.run_in_ns(argv, capture_output=True, text=True, timeout=30)
        if done.returncode == 0 or BUSY not in done.stdout + done.stderr:
            break
    return done


class ReadmeClear(unittest.TestCase):
    """The clear command the README gives plant integrators works as printed."""

    def readme_command(self):
        with open(os.path.join(HERE, "../../../README.md"), encoding="utf-8") as f:
            readme = f.read()
        lines = [l.strip() for l in readme.splitlines() if l.strip().startswith("mbpoll ") and " -r 4 " in l]
        self.assertEqual(len(lines), 1, "the README shows one Modbus clear command")
        return lines[0].split()

    def test_readme_clear_command(self):
        command = self.readme_command()
        with Lab(BUILD, screen="offscreen", count=COUNT) as lab:
            lab.start()
            done = run_clear(lab, command)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertNotIn("Illegal function", done.stdout + done.stderr)
            lab.wait_until(lambda: lab.count_values()["list_allnum"] == [0] * 8, DEADLINE, "the counters cleared")
            self.assertEqual(lab.count_values()["list_failnum"], [0] * 8)


class PortTaken(Lab):
    """A lab whose port 502 is held by another listener before the monitor
    starts."""

    def _start_board(self):
        code = ("import socket, sys, time\n"
                "s = socket.socket(socket.AF_INET6); s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)\n"
                "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('::', 502)); s.listen()\n"
                "print('held', flush=True); time.sleep(120)\n")
        self.holder = self.run_in_ns([sys.executable, "-c", code], wait=False, stdout=subprocess.PIPE, text=True)
        if self.holder.stdout.readline().strip() != "held":
            raise RuntimeError("port 502 could not be held for the test")
        super()._start_board()


class ModbusPortTaken(unittest.TestCase):
    def test_monitor_starts_and_logs(self):
        with PortTaken(BUILD, screen="offscreen", count=COUNT) as lab:
            lab.start()

            def logs():
                text = ""
                for name in glob.glob(lab.path("cnt_net", "workspace", "log", "*")):
                    with open(name, errors="replace") as f:
                        text += f.read()
                return text
            # wait_until ends with an error should the monitor end meanwhile.
            lab.wait_until(lambda: "Modbus server: cannot listen on port 502" in logs(), DEADLINE,
                           "the log line on the port taken")
            self.assertTrue(lab.running())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
