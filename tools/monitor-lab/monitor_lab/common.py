"""Names shared by the parts of the monitor lab."""

import collections

SCREEN_W, SCREEN_H = 1920, 1080

Word = collections.namedtuple("Word", "t word clock")


class LabError(RuntimeError):
    """A lab could not do what was asked (the message says why)."""


def wait_until(condition, timeout, what="the condition", poll=0.05):
    """Polls condition() until it is true and returns its value; raises
    LabError after timeout seconds (a deadline that only ends a wait that
    would otherwise hang: give tens of seconds)."""
    import time
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise LabError("no %s within %s s" % (what, timeout))
        time.sleep(poll)
