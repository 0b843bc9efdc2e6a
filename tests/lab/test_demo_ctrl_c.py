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

import demo_terminal
from demo_terminal import DemoCase, command_line, monitor_lab, start_time, wait_until


class DemoCtrlCTest(DemoCase):
    def test_ctrl_c_ends_everything(self):
        demo = self.demo()
        term = demo.terminal
        self.wait_up(demo)
        # Up with its screen share (shared memory and semaphore) and the
        # stand-in companion.
        wait_until(lambda: self.ipc_ids("-m") and self.ipc_ids("-s") and demo.companion_pid(), 60,
                   "the screen share and the companion")
        started = self.spawned = demo.processes()
        commands = {p: command_line(p) for p, _ in started}
        self.assertTrue(any("mold_monitor" in c for c in commands.values()), commands)
        self.assertTrue(any(c.startswith("Xvfb") for c in commands.values()), commands)

        os.write(term.master, b"\x03")  # Ctrl-C
        text = self.wait_end(demo)
        self.assertTrue(os.WIFEXITED(term.status), text)
        self.assertEqual(os.WEXITSTATUS(term.status), 130, text)
        self.assertIn("demo stopped", text)

        left = {p: commands.get(p, "?") for p, t in started if monitor_lab.alive(p) and start_time(p) == t}
        self.assertEqual(left, {}, "processes left running")
        self.assertEqual(self.ipc_ids("-m"), [], "no shared memory left")
        self.assertEqual(self.ipc_ids("-s"), [], "no semaphore left")

        self.assert_no_crash(demo)
        self.assertTrue(any("program ends with status 130" in t for t in demo.logs()), "the monitor stopped in order")


if __name__ == "__main__":
    demo_terminal.main()
