"""The simulated board of a lab: commands, its inputs and the output words
the monitor sent (from the board's output log), and its device removed and
brought back at the same path."""

import os
import signal
import time

from .common import DEADLINE, LabError, Word


class BoardMixin:
    """The board part of Lab."""

    def board_command(self, line):
        """Appends one command line for mold_iosim (see SimBoard::command)."""
        if not self._commands:
            raise LabError("the board is not running")
        with open(self._commands, "a") as f:
            f.write(line.rstrip("\n") + "\n")

    def _aux_lines(self, name):
        try:
            with open(self.aux(name), errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def _board_words(self, kind):
        out = []
        for line in self._aux_lines("iosim-outputs.log"):
            parts = line.split()
            if len(parts) == 4 and parts[2] == kind:
                out.append(Word(float(parts[1]), int(parts[3], 16), parts[0]))
        return out

    def _input_command(self, line, expect):
        before = len(self._board_words("in"))
        self.board_command(line)
        found = []

        def arrived():
            words = self._board_words("in")[before:]
            found[:] = [w for w in words if expect(w.word)]
            return bool(found)
        self._wait(arrived, DEADLINE, "the board's input change (%s)" % line, watch="iosim")
        return found[0].t

    def set_input(self, ch, on):
        """Sets input ch; returns the board time (s) of the change."""
        bit = 1 << ch
        return self._input_command("set %d %d" % (ch, 1 if on else 0),
                                   lambda w: bool(w & bit) == bool(on))

    def set_inputs(self, bits):
        """Sets all ten inputs at once; returns the board time of the change."""
        return self._input_command("in %d" % bits, lambda w: w == bits & 0x3FF)

    def pulse_input(self, ch, ms=200):
        """Input ch on now and off after ms; returns the board time of the rise."""
        return self._input_command("pulse %d %d" % (ch, ms), lambda w: bool(w & (1 << ch)))

    def hold_input_until(self, ch, predicate, timeout=DEADLINE):
        """Input ch on until an output word for which predicate(word) holds
        has come, then off; returns (board time of the rise, that word). A
        machine holds its signals for longer than any pause of a busy panel,
        where a short pulse can pass between two looks of the poller."""
        rise = self.set_input(ch, True)
        word = self.wait_output(predicate, since=rise, timeout=timeout)
        self.set_input(ch, False)
        return rise, word

    def board_polls(self):
        """The requests the board has received so far (the monitor polls it
        every 5 ms while it runs): a measure of the monitor's activity."""
        before = len(self._aux_lines("iosim-outputs.log"))
        self.board_command("polls")
        found = []

        def logged():
            for line in self._aux_lines("iosim-outputs.log")[before:]:
                parts = line.split()
                if len(parts) == 4 and parts[2] == "polls":
                    found.append(int(parts[3]))
                    return True
            return False
        self._wait(logged, DEADLINE, "the board's poll count", watch="iosim")
        return found[0]

    def await_polls(self, n):
        """Returns once the monitor has polled the board n more times: long
        enough for its poller to have acted on what the board reported
        (dozens of its passes), measured by what the monitor did, not by a
        clock."""
        start = self.board_polls()
        self._wait(lambda: self.board_polls() >= start + n, DEADLINE, "%d polls of the board" % n, watch="monitor")

    def output_words(self, since=None):
        """The output words the monitor sent, in order: [Word(t, word, clock)],
        t in seconds of the board's clock, clock its wall-clock text."""
        words = self._board_words("out")
        return words if since is None else [w for w in words if w.t >= since]

    def shown_words(self, since=None):
        """The outputs the board applied (and echoes), at each change, as
        output_words(): a word applied, an output stuck, a lagging output's
        level come due."""
        words = self._board_words("shows")
        return words if since is None else [w for w in words if w.t >= since]

    def input_words(self, since=None):
        """The input changes made on the board, as output_words()."""
        words = self._board_words("in")
        return words if since is None else [w for w in words if w.t >= since]

    def wait_output(self, predicate, since=None, timeout=DEADLINE):
        """The first output word from `since` on for which predicate(word)
        holds; raises LabError after timeout seconds."""
        found = []

        def arrived():
            found[:] = [w for w in self.output_words(since) if predicate(w.word)][:1]
            return bool(found)
        self._wait(arrived, timeout, "output word as expected", watch="monitor")
        return found[0]

    # ---- the board's device
    def stop_board(self):
        """Ends the simulated board: its pseudo-terminal closes and its link
        goes, as when the board's device is removed. Returns the board time
        (s) just before it ended."""
        proc = self._procs.get("iosim")
        if proc is None or proc.poll() is not None:
            raise LabError("the board is not running")
        at = self.board_time()
        self._end(proc, signal.SIGTERM)
        self._wait(lambda: not os.path.lexists(self.aux("ttyIO")), DEADLINE, "the board's link to go")
        return at

    def start_board(self):
        """Starts the simulated board again at the same link (a new
        pseudo-terminal); its log goes on with the first board's clock.
        Returns the board time (s) just before it started (the monitor may
        talk to it before this call returns)."""
        proc = self._procs.get("iosim")
        if proc is not None and proc.poll() is None:
            raise LabError("the board is still running")
        at = self.board_time()
        self._start_board()
        return at

    def board_time(self):
        """Now, in seconds of the board log's clock."""
        return (time.monotonic_ns() - self._board_origin) / 1e9
