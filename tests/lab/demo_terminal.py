"""The demo (bash tools/demo) as a person starts it in a terminal: on a
pseudo-terminal, on a build given (MOLD_DEMO_SKIP_BUILD=1, nothing installed
or built), in temporary folders, and in network and IPC namespaces of the
test's own (the demo's ports and shared-memory keys are fixed).

DemoCase is the base of the demo's tests: demo() starts one demo, and
tearDown ends every demo started (Ctrl-C first, then by process id what is
left), the namespaces and the folders.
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

    def exit_code(self):
        """The exit status once ended (None after a signal)."""
        return os.WEXITSTATUS(self.status) if os.WIFEXITED(self.status) else None

    def drain(self, timeout=60):
        """After the child ended: waits until everything it printed is read
        (the line closes when nothing holds the terminal any more)."""
        self._reader.join(timeout)

    def close(self):
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)


class Demo:
    """One demo run: its terminal and its folder."""

    def __init__(self, terminal, folder):
        self.terminal = terminal
        self.folder = folder

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def started(self):
        """True once the monitor's start record is stored."""
        try:
            db = sqlite3.connect("file:%s?mode=ro" % self.path("RECORD.db"), uri=True, timeout=5)
            try:
                return any(r[0].startswith("程序启动") for r in db.execute("select remarks from RECORD"))
            finally:
                db.close()
        except sqlite3.Error:
            return False

    def up(self):
        """True once the monitor is up and the demo said so."""
        return self.started() and "stop with Ctrl-C" in self.terminal.text()

    def companion_pid(self):
        try:
            with open(self.path("cnt_net", "vorlink", "vorlink.pid")) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return 0

    def processes(self):
        """(pid, start time) of everything the demo runs now."""
        pids = set(monitor_lab.descendants_of(self.terminal.pid)) | {self.companion_pid()}
        return {(p, start_time(p)) for p in pids if p > 0 and monitor_lab.alive(p)}

    def monitor(self):
        """(pid, start time) of the demo's monitor, or None."""
        for p, t in self.processes():
            if "mold_monitor" in command_line(p):
                return p, t
        return None

    def logs(self):
        """The monitor's console output and its log files, as texts."""
        texts = []
        names = [self.path("monitor-console.log")]
        log_dir = self.path("cnt_net", "workspace", "log")
        if os.path.isdir(log_dir):
            names += [os.path.join(log_dir, n) for n in sorted(os.listdir(log_dir))]
        for name in names:
            try:
                with open(name, errors="replace") as f:
                    texts.append(f.read())
            except OSError:
                pass
        return texts


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


class DemoCase(unittest.TestCase):
    build = os.path.join(ROOT, "build")

    def setUp(self):
        if not monitor_lab.namespaces_work():
            self.skipTest("needs network and IPC namespaces (root with unshare)")
        if not shutil.which("Xvfb"):
            self.skipTest("needs Xvfb")
        self.folders = []
        self.demos = []
        self.spawned = set()
        # The namespaces outlive the demos, so that what they left can be listed.
        self.holder = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", "unshare", "--net", "--ipc", "--",
                                        "sleep", "infinity"], stdin=subprocess.DEVNULL)
        wait_until(lambda: self.in_namespaces(), DEADLINE, "the namespaces")
        subprocess.run(self.ns() + ["ip", "link", "set", "lo", "up"], check=True)

    def tearDown(self):
        # After a failure: Ctrl-C first (the last demo first), then whatever
        # the demos started (their monitors and Xvfb run in sessions of their
        # own) by process id.
        for demo in reversed(self.demos):
            term = demo.terminal
            self.spawned |= demo.processes()
            if not term.ended():
                os.write(term.master, b"\x03")
                try:
                    wait_until(term.ended, 60, "the demo to end")
                except monitor_lab.LabError:
                    pass
            term.close()
        for pid, started in sorted(self.spawned):
            if monitor_lab.alive(pid) and start_time(pid) == started:
                os.kill(pid, signal.SIGKILL)
        self.holder.kill()
        self.holder.wait()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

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

    def new_folder(self):
        folder = tempfile.mkdtemp(prefix="mold-demo-")
        self.folders.append(folder)
        return folder

    def demo(self, folder=None, script=None, **env_changes):
        """Starts bash tools/demo (or script, a copy of it) on a terminal in
        the namespaces, without a display unless env_changes give one (a
        value None removes a name)."""
        folder = folder or self.new_folder()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update({"MOLD_DEMO_BUILD": self.build, "MOLD_DEMO_DIR": folder, "MOLD_DEMO_SKIP_BUILD": "1",
                    "TERM": "dumb"})
        for name, value in env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        demo = Demo(Terminal(self.ns() + ["bash", script or os.path.join(ROOT, "tools", "demo")], env), folder)
        self.demos.append(demo)
        return demo

    def wait_up(self, demo, timeout=120):
        """Waits until the demo's monitor is up; fails with what the demo
        printed when the demo ended instead."""
        term = demo.terminal
        wait_until(lambda: term.ended() or demo.up(), timeout, "the monitor to come up")
        self.assertFalse(term.ended(), term.text())

    def wait_end(self, demo, timeout=120):
        """Waits until the demo ended and everything it printed is read; its
        text."""
        wait_until(demo.terminal.ended, timeout, "the demo to end")
        demo.terminal.drain()
        return demo.terminal.text()

    def assert_no_crash(self, demo):
        logs = demo.logs()
        self.assertEqual([w for w in CRASH_WORDS if any(w in t for t in logs)], [], "no crash or abort")


def main():
    """Runs the tests of the calling script: BUILD_DIR [unittest arguments]."""
    DemoCase.build = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    unittest.main(module="__main__", verbosity=2)
