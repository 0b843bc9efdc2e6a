#!/usr/bin/env python3
"""The real monitor stops cleanly on SIGINT and SIGTERM while it writes result
pictures: four labs at once (each in namespaces of its own), each running
machine cycles with the companion link's screen share and the HTTP interface
on, each stopped by a signal right after a verdict. Every one ends with
128 + the signal (no crash, no abort), leaves only whole JPEG pictures (no
partial file) and no shared memory or semaphore in its IPC namespace. And
one whose X server ends under it: Qt's exit (status 1) stops the threads
too, with the same checks.

Usage: test_clean_stop.py BUILD_DIR [unittest arguments]
"""
import os
import signal
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import DEADLINE, Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CLAMP = 1  # output bit
# Words a crash or an abort leaves in the console or the logs.
CRASH_WORDS = ("SIGSEGV", "SIGABRT", "Aborted", "terminate called", "terminated TLS", "*** Check failure",
               "Segmentation fault", "core dumped")


def ipc_ids(lab, kind):
    """The ids listed by `ipcs -m` or `ipcs -s` inside the lab's IPC namespace."""
    out = lab.run_in_ns(["ipcs", kind], capture_output=True, text=True, check=True).stdout
    return [line.split()[1] for line in out.splitlines() if line.startswith("0x")]


def pictures(folder):
    """Every file below folder (relative paths), and those that are not whole
    JPEG pictures (start of image at the front, end of image at the back).
    While the monitor runs a picture may be renamed into place between the
    listing and the read; it is counted at the next look."""
    files, bad = [], []
    for root, _dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                continue  # renamed or removed by the writer while listed (the monitor still runs)
            files.append(os.path.relpath(path, folder))
            if not name.endswith(".jpg") or data[:2] != b"\xff\xd8" or data.rstrip(b"\x00")[-2:] != b"\xff\xd9":
                bad.append((os.path.relpath(path, folder), len(data)))
    return files, bad


def end_companion(lab):
    """Ends the stand-in companion the monitor started (by the pid it keeps):
    the screen share's segment goes once its last reader has detached."""
    try:
        with open(lab.path("cnt_net", "vorlink", "vorlink.pid")) as f:
            pid = int(f.read().strip() or 0)
    except (OSError, ValueError):
        return
    if pid <= 0 or not monitor_lab.alive(pid):
        return
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"vorlink" not in f.read():
                return
    except OSError:
        return
    os.kill(pid, signal.SIGTERM)
    monitor_lab.wait_until(lambda: not monitor_lab.alive(pid), DEADLINE, "the stand-in companion to end")


def run_lab(index, sig, results):
    """One lab: cycles with pictures, a signal right after a verdict."""
    result = results[index] = {"signal": sig}
    lab = Lab(BUILD, config={"devicename": "stop%d" % index, "device_workapifunc": True,
                             "device_worknetfunc": True, "device_workvideo": True})
    try:
        with lab:
            lab.start()
            folder = lab.path("alarmimage")
            # The screen share stands (so the check below means something).
            lab.wait_until(lambda: ipc_ids(lab, "-m") and ipc_ids(lab, "-s"), 60, "the screen share's memory")
            for cycle in range(3):
                before = len(pictures(folder)[0])
                # Mold open until the monitor has seen it (a short pulse can
                # pass unseen on a busy machine); the verdict frees the clamp.
                rise = lab.set_input(0, True)
                cut = lab.wait_output(lambda w: w & CLAMP, since=rise, timeout=60)
                lab.set_input(0, False)
                lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=60)
                if cycle < 2:
                    lab.wait_until(lambda: len(pictures(folder)[0]) > before, 60, "the cycle's result picture")
            # Right after the third verdict, while its pictures are written.
            os.kill(lab.pid("monitor"), sig)
            lab.wait_until(lambda: not lab.running(), 120, "the monitor to stop")
            result["status"] = lab._procs["monitor"].returncode
            end_companion(lab)
            result["shm"] = ipc_ids(lab, "-m")
            result["sem"] = ipc_ids(lab, "-s")
            result["files"], result["bad"] = pictures(folder)
            texts = []
            for name in ["monitor-console.log"] + [os.path.join("cnt_net", "workspace", "log", n) for n in
                                                  sorted(os.listdir(lab.path("cnt_net", "workspace", "log")))]:
                path = lab.path(name)
                if os.path.isfile(path):
                    with open(path, errors="replace") as f:
                        texts.append(f.read())
            result["crash"] = [w for w in CRASH_WORDS if any(w in t for t in texts)]
            result["stopped"] = any("program end: every thread of the program stopped and joined" in t for t in texts)
            lab.stop()
    except BaseException as error:  # reported by the test in the main thread
        result["error"] = "%s: %s" % (type(error).__name__, error)


class CleanStopTest(unittest.TestCase):
    def test_signals_while_pictures_are_written_several_monitors_at_once(self):
        if not monitor_lab.namespaces_work():
            self.skipTest("needs network and IPC namespaces (root with unshare)")
        cases = [signal.SIGINT, signal.SIGTERM, signal.SIGINT, signal.SIGTERM]
        results = [None] * len(cases)
        threads = [threading.Thread(target=run_lab, args=(i, sig, results)) for i, sig in enumerate(cases)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i, r in enumerate(results):
            print("lab %d: %s" % (i, {k: (v if k != "files" else len(v)) for k, v in r.items()}))
            with self.subTest(lab=i, signal=signal.Signals(r["signal"]).name):
                self.assertNotIn("error", r, r.get("error"))
                self.assertEqual(r["status"], 128 + r["signal"], "ends with 128 + signal, not killed or crashed")
                self.assertTrue(r["stopped"], "the orderly stop ran to its end")
                self.assertEqual(r["crash"], [], "no crash or abort in the console or the logs")
                self.assertGreaterEqual(len(r["files"]), 2, "the cycles wrote pictures")
                self.assertEqual(r["bad"], [], "only whole JPEG pictures")
                self.assertEqual(r["shm"], [], "no shared memory left")
                self.assertEqual(r["sem"], [], "no semaphore left")


class DisplayLostTest(unittest.TestCase):
    def test_the_x_server_ending_stops_the_threads_on_qts_exit(self):
        """Qt ends the program with status 1 when its X connection breaks;
        the threads are stopped on that way too, and nothing is left."""
        if not monitor_lab.namespaces_work():
            self.skipTest("needs network and IPC namespaces (root with unshare)")
        lab = Lab(BUILD, config={"devicename": "xlost", "device_workapifunc": True, "device_worknetfunc": True,
                                 "device_workvideo": True})
        with lab:
            lab.start()
            folder = lab.path("alarmimage")
            lab.wait_until(lambda: ipc_ids(lab, "-m") and ipc_ids(lab, "-s"), 60, "the screen share's memory")
            rise = lab.set_input(0, True)
            cut = lab.wait_output(lambda w: w & CLAMP, since=rise, timeout=60)
            lab.set_input(0, False)
            lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=60)
            os.kill(lab.pid("xvfb"), signal.SIGTERM)
            lab.wait_until(lambda: not lab.running(), 120, "the monitor to end")
            status = lab._procs["monitor"].returncode
            end_companion(lab)
            shm, sem = ipc_ids(lab, "-m"), ipc_ids(lab, "-s")
            files, bad = pictures(folder)
            with open(lab.path("monitor-console.log"), errors="replace") as f:
                console = f.read()
            lab.stop()
        self.assertEqual(status, 1, console)
        self.assertIn("stopping its threads", console)
        self.assertEqual([w for w in CRASH_WORDS if w in console], [], console)
        self.assertEqual(bad, [], "only whole JPEG pictures")
        self.assertEqual(shm, [], "no shared memory left")
        self.assertEqual(sem, [], "no semaphore left")


if __name__ == "__main__":
    unittest.main(verbosity=2)
