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
  - 335: "Warnning" is misspelt.
  - Box texts wider than their box at its full font size are broken into
    lines at word and phrase boundaries (a break inside a word, "此\\r\\n次",
    "成品参\\r\\n数", "Optimi-\\r\\nzation", is moved), and English texts
    that did not read as English, or did not say what the Chinese says
    (147, 657), are reworded.
  - 326: "Export DT", the settings' data export, is spelled out (the
    statistics screen's export has a button text of its own).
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
    69: ("Be sure to delete the current template?",
          "Be sure to delete\nthe current template?"),
    118: ("Warning: Prod detection is not enabled!",
          "Warning: Product detection\nis not enabled!"),
    119: ("Note: The same of two parameters has \r\n been enabled, take the product para-\r\nmeter as the standard，the parameter \r\n of detection mold is no need to set!",
          "Note: Both detections share\none parameter set: the product's\nparameters apply, those of the\nmold detection need not be set!"),
    134: ("The camera was unavailable, \r\n please check the connection! \r\nWhether to eliminate the SN of \r\n camera?",
          "No camera found, check the cables!\nClear the camera SN codes?"),
    135: ("Database failed to open, please restart!",
          "The database failed to open,\nplease restart!"),
    276: ("Note: The change of maximum number\r\nof template or record picture need\r\nto restart to take effect!",
          "Note: A changed maximum number\nof templates or record pictures\ntakes effect after a restart!"),
    284: ("Parameter group name already exists, \r\n do you want to cover?",
          "The parameter group name exists,\ndo you want to overwrite it?"),
    285: ("Be sure to restore this parameter group \r\n and restart?",
          "Restore this parameter group\nand restart?"),
    309: ("Note: The change of IO Port or Color\r\ncamera or Gray channel or Lens Optimi-\r\nzation need to restart to take effect!",
          "Note: A change of the IO port,\ncolor camera, gray channel or\nlens optimization takes effect\nafter a restart!"),
    335: ("Warnning: No Input Signal",
          "Warning: No input signal\nfor a long time!"),
    360: ("The number of camera has changed,\r\n please check the connection! \r\n Do you clear the camera SN code?",
          "Camera count changed, check cables!\nClear the camera SN codes?"),
    371: ("Note: the same of two parameters has been enabled, the parameter of left detection product is used, the parameter of right detection mold is no need to set!",
          "Note: Both sides share one\nparameter set: the left mold's\nparameters apply, those of the\nright mold need not be set!"),
    653: ("Default is the default parameter \n group and cannot be operated on. \n Please choose a new name for backup!",
          "\"default\" is the default parameter\ngroup and cannot be changed.\nPlease choose another name\nfor the backup!"),
    147: ("Successfully export the data", "Export done!"),
    326: ("Export DT", "Export Data"),
    657: ("camera disconnect",
          "Warning: Camera communication\nfault! Switch off, plug the\ncamera cable out and in again,\nthen switch on and retry!"),
    668: ("When updating, please confirm whether \nthe version numbers of the corresponding \nversions are consistent? If the version number \nis not the same series, please do not update, \notherwise it will cause the system to crash!",
          "When updating, check that the\nversion numbers match! Do not\nupdate to another series:\nthe system would crash!"),
}
ZH_MENDS = {
    236: ("，%1延时从%2改为%3", "，%1延时从%2秒改为%3秒"),
    237: ("，%1号相机曝光时间从%2改为%3", "，%1号相机曝光时间从%2毫秒改为%3毫秒"),
    68: ("若要删除第一张模板，请按\"重新取样\"！",
          "若要删除第一张模板，\n请按\"重新取样\"！"),
    107: ("提示：请切换到报警的相机再进行操作！",
          "提示：请切换到报警的相机\n再进行操作！"),
    115: ("警告：当前区域警报面积大于%1，此\r\n次操作无效！",
          "警告：当前区域警报面积大于%1，\r\n此次操作无效！"),
    119: ("注意: 两次检测参数一致已启用，以成品参\r\n数为准，无需设置模腔检测的参数！",
          "注意: 两次检测参数一致已启用，\r\n以成品参数为准，\r\n无需设置模腔检测的参数！"),
    134: ("没有检测到可用的摄像机，请检查连线！\r\n是否清除相机SN码？",
          "没有可用的摄像机，请检查连线！\r\n是否清除相机SN码？"),
    232: ("警告：检测算法都不启用，请重新设置！",
          "警告：检测算法都不启用，\n请重新设置！"),
    258: ("警告：模板最大张数为1，无法添加模板！",
          "警告：模板最大张数为1，\n无法添加模板！"),
    309: ("注意：IO通讯口或彩色相机或灰度通道或\r\n镜头优化的修改需要重启才生效！",
          "注意：IO通讯口或彩色相机或\r\n灰度通道或镜头优化的修改\r\n需要重启才生效！"),
    371: ("注意: 左右模检测参数一致已启用，以左模参数为准，无需设置右模的参数！",
          "注意: 左右模检测参数一致已启用，\n以左模参数为准，\n无需设置右模的参数！"),
    668: ("更新时请确认对应版本的版本号\n是否一致？非同系列版本号，请勿更新，\n否则会导致系统崩溃！",
          "更新时请确认对应版本的版本号\n是否一致？非同系列版本号，\n请勿更新，否则会导致系统崩溃！"),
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
