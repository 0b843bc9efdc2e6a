#!/usr/bin/env python3
"""Builds the test fixture expected_texts.json from the text table as it was
written down in markdown: the rows under the header
"| entry | simplified Chinese | English |", of the form

    | 12 | "最大灰度" | "Max Gray" |

Each text stands between double quotes (a double quote inside belongs to the
text), the two-character sequences \\n and \\r stand for a line feed and a
carriage return, and an empty cell is an empty text.

Some texts carry faults that are corrected here, so that the fixture holds
what the program must show:
  - 286: "... to 1%" loses the group name; the placeholder is "%1".
  - 527: "re年store" carries a stray character; it reads "restore".
  - 236, 237: "%1is" runs the name into the next word; 236 gives the delays
    in seconds, as the panel shows them ("0.5 S", "0.5秒"), 237 the exposure
    times in milliseconds ("30 ms", "30毫秒") and loses its trailing blank.
Entry 317 holds each language's own name in its four slots.

Usage: make_expected_texts.py TABLE.md > expected_texts.json
"""
import json
import re
import sys

ROW = re.compile(r'^\| (\d+) \| (.*) \|$')

MENDS = {
    286: ("Restore the parameter group to 1%", "Restore the parameter group to %1"),
    527: ("Are you sure you want to \r\n re年store the default settings",
          "Are you sure you want to \r\n restore the default settings"),
    236: (", The time delay for detection %1is changed from %2 to %3",
          ", The time delay for detection %1 is changed from %2 S to %3 S"),
    237: (", The exposure time of camera %1is changed from %2 to %3 ",
          ", The exposure time of camera %1 is changed from %2 ms to %3 ms"),
}
ZH_MENDS = {
    236: ("，%1延时从%2改为%3", "，%1延时从%2秒改为%3秒"),
    237: ("，%1号相机曝光时间从%2改为%3", "，%1号相机曝光时间从%2毫秒改为%3毫秒"),
}
OWN_NAMES = {317: ["简体中文", "English", "繁體中文", "日文"]}


def cell(text, where):
    if text == "":
        return ""
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        sys.exit(f"{where}: cell is neither empty nor quoted: {text!r}")
    body = text[1:-1]
    out, i = [], 0
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body) and body[i + 1] in "nr":
            out.append("\n" if body[i + 1] == "n" else "\r")
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def split_cells(rest, where):
    # The two cells are empty or quoted, so the separator is one of these.
    points = [m.start() for m in re.finditer(r'(?<=")\s\|\s(?=")', rest)]
    rest = rest.strip()
    if rest.startswith('|'):
        return "", rest[1:].strip()
    if rest.endswith('|'):
        return rest[:-1].strip(), ""
    if len(points) != 1:
        sys.exit(f"{where}: cannot split cells unambiguously: {rest!r}")
    p = points[0]
    return rest[:p], rest[p + 3:]


def main():
    rows, seen = [], set()
    in_table = False
    with open(sys.argv[1], encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            # Only the rows under the header "| entry | simplified Chinese | English |".
            if line.startswith("| entry | simplified Chinese | English |"):
                in_table = True
                continue
            if not in_table or line.startswith("|---"):
                continue
            m = ROW.match(line)
            if not m:
                if rows:
                    break
                continue
            entry = int(m.group(1))
            where = f"line {n} (entry {entry})"
            if entry in seen:
                sys.exit(f"{where}: entry repeated")
            seen.add(entry)
            zh_raw, en_raw = split_cells(m.group(2), where)
            zh, en = cell(zh_raw, where), cell(en_raw, where)
            if entry in MENDS:
                wrong, right = MENDS[entry]
                if en != wrong:
                    sys.exit(f"{where}: expected the known fault {wrong!r}, found {en!r}")
                en = right
            if entry in ZH_MENDS:
                wrong, right = ZH_MENDS[entry]
                if zh != wrong:
                    sys.exit(f"{where}: expected the known fault {wrong!r}, found {zh!r}")
                zh = right
            row = {"entry": entry, "zh": zh, "en": en}
            if entry in OWN_NAMES:
                row["names"] = OWN_NAMES[entry]
            rows.append(row)
    if not rows:
        sys.exit("no table rows found")
    rows.sort(key=lambda r: r["entry"])
    out = sys.stdout
    out.write('{"entries": [\n')
    out.write(",\n".join(json.dumps(r, ensure_ascii=False) for r in rows))
    out.write("\n]}\n")


if __name__ == "__main__":
    main()
