#!/usr/bin/env python3
"""How the demo (bash tools/demo) starts, on a pseudo-terminal as a person
starts it:
- a second demo in the folder of a running one refuses with one line and a
  non-zero status, and leaves the running monitor running and answering;
- a display that does not answer (no server there, or a server that takes
  the connection and never replies) is found before the monitor starts: the
  demo says so and runs the monitor on its own Xvfb;
- a monitor that ends with an error has its own line shown on the terminal;
- the demo builds in a folder of its own (build-demo, whatever the tests'
  MOLD_BUILD says) with the optimised flags: configured by the first start
  only, and again when it has the tests' lean flags, each time saying so
  (CMake and apt-get are stand-ins here that only note their arguments).

Usage: test_demo_start.py BUILD_DIR [unittest arguments]
"""
import json
import os
import shlex
import shutil
import stat
import subprocess
import sys

import demo_terminal
from demo_terminal import DemoCase, monitor_lab, start_time, wait_until


def free_display():
    """An X display number with no server on this machine."""
    for n in range(200, 260):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    raise monitor_lab.LabError("no free display number")


class DemoStartTest(DemoCase):
    def answers(self):
        """True when the demo's monitor answers a request of its HTTP
        interface (inside the namespaces)."""
        script = ("import http.client, json\n"
                  "c = http.client.HTTPConnection('127.0.0.1', 10100, timeout=30)\n"
                  "c.request('POST', '/v18/http/get_product_infos', b'{}', {'Content-Type': 'application/json'})\n"
                  "r = c.getresponse(); print(json.dumps([r.status, r.read().decode('latin-1')]))\n")
        done = subprocess.run(self.ns() + [sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=60)
        return done.returncode == 0 and json.loads(done.stdout)[0] == 200

    def test_second_demo_in_the_same_folder_is_refused(self):
        first = self.demo()
        self.wait_up(first)
        monitor = first.monitor()
        self.assertIsNotNone(monitor, first.processes())
        wait_until(self.answers, 60, "the monitor to answer")
        plugin = os.stat(first.path("Plugins", "Cameras", "simcamera.so"))

        second = self.demo(folder=first.folder)
        text = self.wait_end(second)
        self.assertNotEqual(second.terminal.exit_code(), 0, text)
        self.assertIn("a demo is already running in %s" % first.folder, text)
        self.assertNotIn("monitor running", text)
        # Nothing of the running demo was touched: its plug-in file is the
        # one it loaded, and its monitor runs on, answering.
        now = os.stat(first.path("Plugins", "Cameras", "simcamera.so"))
        self.assertEqual((now.st_ino, now.st_mtime_ns), (plugin.st_ino, plugin.st_mtime_ns))
        self.assertFalse(first.terminal.ended(), first.terminal.text())
        self.assertTrue(monitor_lab.alive(monitor[0]) and start_time(monitor[0]) == monitor[1])
        wait_until(self.answers, 60, "the first monitor to answer")
        self.assertTrue(monitor_lab.alive(monitor[0]) and start_time(monitor[0]) == monitor[1])
        self.assert_no_crash(first)

        # Once the first demo has ended, the folder is free again.
        os.write(first.terminal.master, b"\x03")
        self.wait_end(first)
        third = self.demo(folder=first.folder)
        self.wait_up(third)

    def test_display_that_does_not_answer(self):
        cases = [
            ("no server", ":%d" % free_display(), None),
            ("a server that never replies", "127.0.0.1:70", 6070),
        ]
        for what, display, port in cases:
            with self.subTest(what):
                listener = None
                if port:
                    # In the namespaces, on the display's X port: a server
                    # that takes connections and never says a word.
                    listener = subprocess.Popen(
                        self.ns() + [sys.executable, "-c",
                                     "import socket, time\n"
                                     "s = socket.socket(); s.bind(('127.0.0.1', %d)); s.listen(8)\n"
                                     "print('listening', flush=True)\n"
                                     "held = []\n"
                                     "while True: held.append(s.accept())\n" % port],
                        stdout=subprocess.PIPE, text=True)
                    self.assertEqual(listener.stdout.readline().strip(), "listening")
                try:
                    demo = self.demo(DISPLAY=display)
                    self.wait_up(demo)
                    text = demo.terminal.text()
                    self.assertIn("the display %s does not answer: the monitor runs on the demo's own Xvfb :" % display,
                                  text)
                    os.write(demo.terminal.master, b"\x03")
                    text = self.wait_end(demo)
                    self.assertEqual(demo.terminal.exit_code(), 130, text)
                    self.assert_no_crash(demo)
                finally:
                    if listener:
                        listener.kill()
                        listener.wait()
                        listener.stdout.close()

    def stand_in_tools(self):
        """A folder for the front of PATH with cmake and apt-get stand-ins
        that note their arguments (one line a call) and do nothing; the
        notes' file."""
        folder = self.new_folder()
        calls = os.path.join(folder, "calls.txt")
        for name in ("cmake", "apt-get"):
            tool = os.path.join(folder, name)
            with open(tool, "w") as f:
                f.write("#!/bin/sh\necho \"%s $*\" >> %s\n" % (name, shlex.quote(calls)))
            os.chmod(tool, stat.S_IRWXU)
        return folder, calls

    def copied_scripts(self):
        """tools/demo with what it runs before the build (tools/xvfb.sh,
        .ci/install-deps and its lists) in a source folder of its own, so
        that its default build folder lies there; the copy's path."""
        root = self.new_folder()
        for part in ("tools/demo", "tools/xvfb.sh", ".ci/install-deps", ".ci/packages.d"):
            source, target = os.path.join(demo_terminal.ROOT, part), os.path.join(root, part)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if os.path.isdir(source):
                shutil.copytree(source, target)
            else:
                shutil.copy2(source, target)
        return os.path.join(root, "tools", "demo")

    def test_build_folder_configured_by_the_first_start_only(self):
        tools, calls = self.stand_in_tools()
        path = tools + os.pathsep + os.environ.get("PATH", "")

        def called():
            try:
                with open(calls) as f:
                    return [line.split() for line in f.read().splitlines()]
            except FileNotFoundError:
                return []

        def configured(lean):
            folder = self.new_folder()
            open(os.path.join(folder, "build.ninja"), "w").close()
            with open(os.path.join(folder, "CMakeCache.txt"), "w") as f:
                f.write("CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\nMOLD_LEAN_BUILD:BOOL=%s\n" % ("ON" if lean else "OFF"))
            return folder

        configure = ["cmake", "-S", "-B", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DMOLD_LEAN_BUILD=OFF"]
        script = self.copied_scripts()
        default = os.path.join(os.path.dirname(os.path.dirname(script)), "build-demo")
        # (case, the demo's build folder or None, the tests' build folder,
        # the demo's own script, what it says, the CMake calls). The stand-ins
        # build nothing, so each ends for want of the monitor.
        cases = [
            ("never configured", self.new_folder(), None, None,
             "configuring the build in %s (", [configure, ["cmake", "--build"]]),
            ("configured with the tests' lean flags", configured(True), None, None,
             "configuring the build in %s again: it had the tests' lean flags", [configure, ["cmake", "--build"]]),
            ("the default: build-demo, not the tests' folder", None, self.build, script,
             "configuring the build in %s (", [configure, ["cmake", "--build"]]),
        ]
        for what, folder, tests_build, demo_script, said, cmake_calls in cases:
            with self.subTest(what):
                if os.path.exists(calls):
                    os.remove(calls)
                demo = self.demo(script=demo_script, MOLD_DEMO_SKIP_BUILD=None, MOLD_DEMO_BUILD=folder,
                                 MOLD_BUILD=tests_build, PATH=path)
                text = self.wait_end(demo)
                self.assertEqual(demo.terminal.exit_code(), 1, text)
                where = folder or default
                self.assertIn(said % where, text)
                made = [c for c in called() if c[0] == "cmake"]
                # The folders named in a call are checked apart from its
                # flags; the build's own (jobs, target) are not looked at.
                flags = [[a for a in c if not os.path.isabs(a)] for c in made]
                self.assertEqual([f[:len(want)] for f, want in zip(flags, cmake_calls)], cmake_calls, text)
                self.assertEqual((len(flags), len(flags[0])), (len(cmake_calls), len(configure)), text)
                self.assertEqual([[a for a in c if os.path.isabs(a)] for c in made],
                                 [[demo_terminal.ROOT if demo_script is None else os.path.dirname(os.path.dirname(script)),
                                   where], [where]], text)

        # A folder configured with the optimised flags: straight to the
        # build, and the monitor comes up.
        os.remove(calls)
        ready = configured(False)
        for part in ("src/app/window/mold_monitor", "tools/iosim/mold_iosim", "stage"):
            os.makedirs(os.path.dirname(os.path.join(ready, part)), exist_ok=True)
            os.symlink(os.path.join(self.build, part), os.path.join(ready, part))
        demo = self.demo(MOLD_DEMO_SKIP_BUILD=None, MOLD_DEMO_BUILD=ready, PATH=path)
        self.wait_up(demo)
        text = demo.terminal.text()
        self.assertNotIn("configuring the build", text)
        self.assertEqual([c[:3] for c in called() if c[0] == "cmake"], [["cmake", "--build", ready]], text)
        os.write(demo.terminal.master, b"\x03")
        text = self.wait_end(demo)
        self.assertEqual(demo.terminal.exit_code(), 130, text)
        self.assert_no_crash(demo)

    def test_monitor_error_line_on_the_terminal(self):
        # A platform Qt does not have: the monitor ends with status 3 and
        # its own line.
        demo = self.demo(QT_QPA_PLATFORM="nosuchplatform")
        text = self.wait_end(demo)
        self.assertEqual(demo.terminal.exit_code(), 3, text)
        said = [line for line in text.splitlines() if line.startswith("mold_monitor: no display to show the monitor on")]
        self.assertEqual(len(said), 1, text)
        self.assertIn('QT_QPA_PLATFORM="nosuchplatform"', said[0])
        self.assertIn("the monitor ended with status 3", text)


if __name__ == "__main__":
    demo_terminal.main()
