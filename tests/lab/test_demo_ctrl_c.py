#!/usr/bin/env python3
"""The demo (bash tools/demo) on a pseudo-terminal, as a person starts it in
a terminal without a display, ended by Ctrl-C: the monitor stops in order
(status 130, no crash), and nothing the demo started stays behind: no
process (monitor, Xvfb, simulated board, machine loop, stand-in companion)
and no shared memory or semaphore.

The demo runs on the build given (MOLD_DEMO_SKIP_BUILD=1, nothing installed
or built), in a temporary folder, and in network and IPC namespaces of its
own (its ports and shared-memory keys are fixed).

Usage: test_demo_ctrl_c.py BUILD_DIR [unittest arguments]
"""
import os
import pty
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import DEADLINE, wait_until  # noqa: E402
from monitor_lab.lab import start_time  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CRASH_WORDS = ("SIGSEGV", "SIGABRT", "Aborted", "terminate called", "terminated TLS", "Segmentation fault",
               "core dumped")


class Terminal:
    """A child on a pseudo-terminal; what it prints is collected."""

    def __init__(self, argv, env):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.output = bytearray()
        self.status = None
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def text(self):
        return bytes(self.output).decode(errors="replace")

    def ended(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def drain(self, timeout=60):
        """After the child ended: waits until everything it printed is read
        (the line closes when nothing holds the terminal any more)."""
        self._reader.join(timeout)

    def close(self):
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)


class DemoCtrlCTest(unittest.TestCase):
    def setUp(self):
        if not monitor_lab.namespaces_work():
            self.skipTest("needs network and IPC namespaces (root with unshare)")
        if not shutil.which("Xvfb"):
            self.skipTest("needs Xvfb")
        self.folder = tempfile.mkdtemp(prefix="mold-demo-")
        # The namespaces outlive the demo, so that what it left can be listed.
        self.holder = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", "unshare", "--net", "--ipc", "--",
                                        "sleep", "infinity"], stdin=subprocess.DEVNULL)
        wait_until(lambda: self.in_namespaces(), DEADLINE, "the namespaces")
        subprocess.run(self.ns() + ["ip", "link", "set", "lo", "up"], check=True)
        self.terminal = None
        self.spawned = set()

    def tearDown(self):
        # After a failure: Ctrl-C first, then whatever the demo started (its
        # monitor and Xvfb run in sessions of their own) by process id.
        if self.terminal:
            self.spawned |= self.collect()
            if not self.terminal.ended():
                os.write(self.terminal.master, b"\x03")
                try:
                    wait_until(self.terminal.ended, 60, "the demo to end")
                except monitor_lab.LabError:
                    pass
            self.terminal.close()
        for pid, started in sorted(self.spawned):
            if monitor_lab.alive(pid) and start_time(pid) == started:
                os.kill(pid, signal.SIGKILL)
        self.holder.kill()
        self.holder.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def in_namespaces(self):
        try:
            return os.readlink("/proc/%d/ns/ipc" % self.holder.pid) != os.readlink("/proc/self/ns/ipc")
        except OSError:
            return False

    def ns(self):
        return ["nsenter", "--target", str(self.holder.pid), "--net", "--ipc", "--"]

    def ipc_ids(self, kind):
        out = subprocess.run(self.ns() + ["ipcs", kind], capture_output=True, text=True, check=True).stdout
        return [line.split()[1] for line in out.splitlines() if line.startswith("0x")]

    def started(self):
        """True once the monitor's start record is stored."""
        try:
            db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.folder, "RECORD.db"), uri=True, timeout=5)
            try:
                return any(r[0].startswith("程序启动") for r in db.execute("select remarks from RECORD"))
            finally:
                db.close()
        except sqlite3.Error:
            return False

    def companion_pid(self):
        try:
            with open(os.path.join(self.folder, "cnt_net", "vorlink", "vorlink.pid")) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return 0

    def collect(self):
        """(pid, start time) of everything the demo runs now."""
        if not self.terminal:
            return set()
        pids = set(monitor_lab.descendants_of(self.terminal.pid)) | {self.companion_pid()}
        return {(p, start_time(p)) for p in pids if p > 0 and monitor_lab.alive(p)}

    def test_ctrl_c_ends_everything(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update({"MOLD_BUILD": BUILD, "MOLD_DEMO_DIR": self.folder, "MOLD_DEMO_SKIP_BUILD": "1",
                    "TERM": "dumb"})
        self.terminal = Terminal(self.ns() + ["bash", os.path.join(ROOT, "tools", "demo")], env)
        term = self.terminal

        wait_until(lambda: term.ended() or (self.started() and "stop with Ctrl-C" in term.text()), 120,
                   "the monitor to come up")
        self.assertFalse(term.ended(), term.text())
        # Up with its screen share (shared memory and semaphore) and the
        # stand-in companion.
        wait_until(lambda: self.ipc_ids("-m") and self.ipc_ids("-s") and self.companion_pid(), 60,
                   "the screen share and the companion")
        started = self.spawned = self.collect()
        commands = {}
        for p, _ in started:
            try:
                with open("/proc/%d/cmdline" % p, "rb") as f:
                    commands[p] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                pass
        self.assertTrue(any("mold_monitor" in c for c in commands.values()), commands)
        self.assertTrue(any(c.startswith("Xvfb") for c in commands.values()), commands)

        os.write(term.master, b"\x03")  # Ctrl-C
        wait_until(term.ended, 120, "the demo to end")
        term.drain()
        text = term.text()
        self.assertTrue(os.WIFEXITED(term.status), text)
        self.assertEqual(os.WEXITSTATUS(term.status), 130, text)
        self.assertIn("demo stopped", text)

        left = {p: commands.get(p, "?") for p, t in started if monitor_lab.alive(p) and start_time(p) == t}
        self.assertEqual(left, {}, "processes left running")
        self.assertEqual(self.ipc_ids("-m"), [], "no shared memory left")
        self.assertEqual(self.ipc_ids("-s"), [], "no semaphore left")

        logs = []
        for name in ["monitor-console.log"]:
            with open(os.path.join(self.folder, name), errors="replace") as f:
                logs.append(f.read())
        log_dir = os.path.join(self.folder, "cnt_net", "workspace", "log")
        for name in sorted(os.listdir(log_dir)):
            with open(os.path.join(log_dir, name), errors="replace") as f:
                logs.append(f.read())
        self.assertEqual([w for w in CRASH_WORDS if any(w in t for t in logs)], [], "no crash or abort")
        self.assertTrue(any("program ends with status 130" in t for t in logs), "the monitor stopped in order")


if __name__ == "__main__":
    unittest.main(verbosity=2)
