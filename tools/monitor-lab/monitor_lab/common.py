"""Names shared by the parts of the monitor lab."""

import collections

SCREEN_W, SCREEN_H = 1920, 1080

Word = collections.namedtuple("Word", "t word clock")


class LabError(RuntimeError):
    """A lab could not do what was asked (the message says why)."""
