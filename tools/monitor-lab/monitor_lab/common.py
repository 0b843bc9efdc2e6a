"""Names shared by the parts of the monitor lab."""

import collections

SCREEN_W, SCREEN_H = 1920, 1080

Word = collections.namedtuple("Word", "t word clock")


# How long a lab waits for what it expects by default. It only ends a wait
# that would otherwise hang: on a busy two-core machine a monitor beside
# other monitors and a CPU hog can go without drawing for twenty seconds.
DEADLINE = 60


class LabError(RuntimeError):
    """A lab could not do what was asked (the message says why)."""


def wait_until(condition, timeout=DEADLINE, what="the condition", poll=0.05):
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


_TEXTS = None


def operator_text(entry, language=0):
    """Entry `entry` of the program's text table (resources/lang/texts.tsv of
    this source tree) in `language` (0 simplified Chinese, 1 English, 2
    traditional Chinese, 3 Japanese), escapes decoded; "" when not listed."""
    global _TEXTS
    if _TEXTS is None:
        import os
        table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                             "resources", "lang", "texts.tsv")
        escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}
        _TEXTS = {}
        with open(table, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                fields = line.split("\t")
                out = []
                for field in fields[1:]:
                    text, i = [], 0
                    while i < len(field):
                        if field[i] == "\\" and i + 1 < len(field) and field[i + 1] in escapes:
                            text.append(escapes[field[i + 1]])
                            i += 2
                        else:
                            text.append(field[i])
                            i += 1
                    out.append("".join(text))
                _TEXTS[int(fields[0])] = out
    texts = _TEXTS.get(entry, [])
    return texts[language] if language < len(texts) else ""


def one_line(text):
    """A text as the monitor stores it in an operation record: each line break
    with the blanks around it becomes one blank between words of a spaced
    script and nothing beside a Chinese or Japanese character (the monitor's
    OperationRecords::oneLine)."""
    breaks = "\n\r\u2028\u2029"
    out, i = "", 0
    while i < len(text):
        if text[i] not in breaks:
            out += text[i]
            i += 1
            continue
        out = out.rstrip(" \t")
        while i < len(text) and (text[i] in breaks or text[i] in " \t"):
            i += 1
        if out and i < len(text) and ord(out[-1]) < 0x2E80 and ord(text[i]) < 0x2E80:
            out += " "
    return out


def record_text(entry, language=0):
    """Entry `entry` of the text table as an operation record stores it (one
    line)."""
    return one_line(operator_text(entry, language))
