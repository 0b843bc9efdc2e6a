#!/usr/bin/env python3
"""A parameter-group restore cut short on the real monitor: the monitor is
stopped with SIGSTOP at one step of the restore (MOLD_GROUP_SWITCH_STOP, read
in recording mode only), the folder is checked for that step, the process is
killed with SIGKILL as by a power cut, and the monitor is started again on
the folder it left. The next start always runs wholly the old or wholly the
new group (all rows of PARAM.db, the template files, the current group), and
the restore's record is there exactly when the new group took effect; a
restore dropped for the old group is told by a box on the panel as well as
by its record. A restore that is not cut short ends in a recorded "reboot".
A restore the disk leaves half done ("half-done") is finished by the next
start, as its box says, and no PARAM.db is made meanwhile.

Usage: lab_groups_cut.py BUILD_DIR [STEP ... | half-done]   (prints "N passed, M failed")
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import hashlib
import os
import shutil
import signal
import sqlite3
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, MESSAGE_BOX, Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

# The moments after YES: a step of the restore and whether the new group has
# taken effect once the process dies there (None: not cut short).
MOMENTS = [
    ("copied:1", False),    # the first entry prepared beside the live files
    ("prepared", False),    # every copy made and synced, no marker yet
    ("marked", True),       # marker on the disk, nothing live moved
    ("renamed:3", True),    # PARAM.db switched, the template folders not yet
    ("switched", True),     # every rename done, no record yet
    ("unmarked", True),     # record written and marker removed, old set left
    (None, True),           # not cut short: recorded reboot
]

# The screen points and the way to the advanced page are the groups lab's.
from lab_groups import QUESTION_BOX, RESTORE, YES, next_start, open_advanced  # noqa: E402

RESTORED = "参数组还原为a1"
NOT_RESTORED = "参数组a1的还原未完成，仍使用原参数"


def table_rows(path):
    """Every row of every table of a database, as {table: sorted rows}."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        tables = [t for (t,) in db.execute("select name from sqlite_master where type='table'")]
        return {t: sorted(db.execute('select * from "%s"' % t).fetchall(), key=repr) for t in tables}
    finally:
        db.close()


def templates(folder):
    """{cammer<c><d>/template<k>.bmp: sha1} of the installation folder."""
    out = {}
    for name in sorted(os.listdir(folder)):
        sub = os.path.join(folder, name)
        if not (name.startswith("cammer") and os.path.isdir(sub)):
            continue
        for f in sorted(os.listdir(sub)):
            if f.startswith("template") and f.endswith(".bmp"):
                with open(os.path.join(sub, f), "rb") as data:
                    out["%s/%s" % (name, f)] = hashlib.sha1(data.read()).hexdigest()
    return out


def state_of(folder):
    return {"rows": table_rows(os.path.join(folder, "PARAM.db")), "templates": templates(folder),
            "sysadd": open(os.path.join(folder, "sysadd.txt")).read().strip()}


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def bmp(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    subprocess.run(["convert", source, "-type", "TrueColor", "BMP3:" + target], check=True, timeout=60)


def open_restore_question(lab, shots):
    open_advanced(lab)
    lab.tap_and_settle(RESTORE, QUESTION_BOX, "the restore question")
    lab.screenshot(os.path.join(shots, "question.png"))


def prepare(lab):
    """The running set-up (delay 15, two templates) and group a1 (delay 33,
    another template for camera 1 detection 1 and none for the others)."""
    lab.set_sysparam_fields("trigInDelay", {0: 15})
    pictures = os.path.join(lab.path("Plugins", "Cameras", "simimages", "part"))
    bmp(os.path.join(pictures, "part_01.png"), lab.path("cammer11", "template1.bmp"))
    bmp(os.path.join(pictures, "part_03.png"), lab.path("cammer12", "template1.bmp"))
    bmp(os.path.join(pictures, "part_02.png"), lab.path("paraGroup", "a1", "cammer11", "template1.bmp"))
    # The group's parameters follow once the monitor has loaded (and
    # completed) its own, so that both sets went through one start.
    shutil.copy(lab.path("PARAM.db"), lab.path("paraGroup", "a1", "PARAM.db"))


def group_params_from_live(lab):
    target = lab.path("paraGroup", "a1", "PARAM.db")
    os.remove(target)
    src = sqlite3.connect("file:%s?mode=ro" % lab.path("PARAM.db"), uri=True)
    dst = sqlite3.connect(target)
    try:
        src.backup(dst)
        row = dst.execute("select value from sysparam where name='trigInDelay'").fetchone()[0].split()
        row[0] = "33"
        dst.execute("update sysparam set value=? where name='trigInDelay'", (" ".join(row),))
        dst.commit()
    finally:
        src.close()
        dst.close()


def check_stop_point(lab, step):
    """The folder as the step leaves it (the stop is where it should be)."""
    staging = lab.path(".groupswitch")
    marker = os.path.exists(os.path.join(staging, "switch.json"))
    if step.startswith("copied") or step == "prepared":
        assert os.path.isdir(staging) and not marker, "no prepared copies without a marker at %s" % step
    elif step in ("marked", "switched") or step.startswith("renamed"):
        assert marker, "no marker at %s" % step
    elif step == "unmarked":
        assert not marker, "the marker is still there at %s" % step


def run_moment(step, takes_effect, folders):
    name = (step or "complete").replace(":", "")
    shots = os.path.join(SHOTS, name)
    os.makedirs(shots, exist_ok=True)
    env = {"MOLD_GROUP_SWITCH_STOP": step} if step else {}
    with Lab(BUILD, keep=True, env=env) as first:
        prepare(first)  # makes the lab's folder
        folders.append(first.folder)
        first.start()
        group_params_from_live(first)
        old = state_of(first.folder)
        new = {"rows": table_rows(first.path("paraGroup", "a1", "PARAM.db")),
               "templates": {"cammer11/template1.bmp": templates(first.path("paraGroup", "a1"))
                             ["cammer11/template1.bmp"]},
               "sysadd": "0"}
        assert old["rows"] != new["rows"] and old["templates"] != new["templates"]
        open_restore_question(first, shots)
        pid = first.pid("monitor")
        first.tap(*YES)
        if step:
            first.wait_until(lambda: process_state(pid) == "T", 60, "the monitor to stop at %s" % step)
            check_stop_point(first, step)
            os.kill(pid, signal.SIGKILL)
            first.wait_until(lambda: process_state(pid) in (None, "Z"), DEADLINE, "the monitor to die")
        else:
            first.wait_until(lambda: not first.running(), 60, "the monitor to end after the restore")
        first.stop()
        if step:
            assert first.monitor_exit == -signal.SIGKILL, "the monitor ended with %s" % first.monitor_exit
        else:
            assert first.monitor_exit == 0, "the monitor ended with %s" % first.monitor_exit
            last = first.command_log()[-1]
            assert "RECORDED reboot" in last, "the last command is %r" % last
        folder = first.folder
    # The next start on the folder the first run left (as after the power
    # came back).
    with next_start(BUILD, folder) as second:
        if not takes_effect:
            # The operator restarted for the group: the old one running is
            # told on the panel, not only in the records.
            second.wait_until(lambda: second.message_box_shown(), DEADLINE, "%s: the box of the dropped restore"
                              % name)
            second.settle(MESSAGE_BOX, what="the message box drawn")
        second.screenshot(os.path.join(shots, "next-start.png"))
        now = state_of(second.folder)
        expected = new if takes_effect else old
        for key in ("rows", "templates", "sysadd"):
            assert now[key] == expected[key], "%s: %s is %r, expected the %s group's %r" % (
                name, key, now[key], "new" if takes_effect else "old", expected[key])
        assert not os.path.exists(second.path(".groupswitch")), "%s: the switch's folder is left" % name
        restored = [r for r in second.records(type="operate") if r[2] == RESTORED]
        dropped = [r for r in second.records(type="info") if r[2] == NOT_RESTORED]
        assert len(restored) == (1 if takes_effect else 0), "%s: restore records %r" % (name, restored)
        assert len(dropped) == (0 if takes_effect else 1), "%s: not-restored records %r" % (name, dropped)
        assert second.running(), "the monitor did not start again"
    print("lab-groups-cut: %s: the next start runs the %s group" % (name, "new" if takes_effect else "old"))


def kept(path, on):
    """The disk keeps `path` where it is (immutable: no rename), or not."""
    subprocess.run(["chattr", "+i" if on else "-i", path], check=True, timeout=30)


def run_half_done(folders):
    """The disk fails the restore right after PARAM.db went aside: the group's
    PARAM.db cannot come in and the old one cannot go back (both kept where
    they are). Box 1506 says the next start completes the restore; while the
    monitor runs on, no PARAM.db is made in the empty place, and the next
    start, on a mended disk, runs the group."""
    name = "half-done"
    shots = os.path.join(SHOTS, name)
    os.makedirs(shots, exist_ok=True)
    stuck = []
    with Lab(BUILD, keep=True, env={"MOLD_GROUP_SWITCH_STOP": "renamed:1"}) as first:
        prepare(first)
        folders.append(first.folder)
        first.start()
        group_params_from_live(first)
        new = {"rows": table_rows(first.path("paraGroup", "a1", "PARAM.db")),
               "templates": {"cammer11/template1.bmp": templates(first.path("paraGroup", "a1"))
                             ["cammer11/template1.bmp"]},
               "sysadd": "0"}
        open_restore_question(first, shots)
        pid = first.pid("monitor")
        first.tap(*YES)
        first.wait_until(lambda: process_state(pid) == "T", 60, "the monitor to stop after PARAM.db went aside")
        assert not os.path.exists(first.path("PARAM.db")), "PARAM.db is still in place at renamed:1"
        stuck = [first.path(".groupswitch", "new", "0"), first.path(".groupswitch", "old", "0")]
        try:
            for f in stuck:
                kept(f, True)
            os.kill(pid, signal.SIGCONT)
            first.wait_until(lambda: first.message_box_shown(), DEADLINE, "the box of the half-done restore")
            first.settle(MESSAGE_BOX, what="the message box drawn")
            first.screenshot(os.path.join(shots, "box.png"))
            # The monitor runs on until the operator restarts it and makes
            # no PARAM.db in the empty place.
            assert not os.path.exists(first.path("PARAM.db")), \
                "a PARAM.db of %d bytes was made after the box" % os.path.getsize(first.path("PARAM.db"))
            assert first.running(), "the monitor ended after the box"
            os.kill(pid, signal.SIGKILL)  # the operator switches the panel off
            first.wait_until(lambda: process_state(pid) in (None, "Z"), DEADLINE, "the monitor to die")
            first.stop()
        finally:
            for f in stuck:
                if os.path.exists(f):
                    kept(f, False)
        assert not os.path.exists(first.path("PARAM.db")), "a PARAM.db was made on the way out"
        folder = first.folder
    with next_start(BUILD, folder) as second:
        second.screenshot(os.path.join(shots, "next-start.png"))
        now = state_of(second.folder)
        for key in ("rows", "templates", "sysadd"):
            assert now[key] == new[key], "%s: %s is %r, expected the group's %r" % (name, key, now[key], new[key])
        assert not os.path.exists(second.path(".groupswitch")), "%s: the switch's folder is left" % name
        assert not [f for f in os.listdir(second.folder) if f.startswith("PARAM.db.bad-")], \
            "%s: a PARAM.db was kept aside as damaged" % name
        restored = [r for r in second.records(type="operate") if r[2] == RESTORED]
        dropped = [r for r in second.records(type="info") if r[2] == NOT_RESTORED]
        assert len(restored) == 1 and not dropped, "%s: records %r %r" % (name, restored, dropped)
    print("lab-groups-cut: %s: the next start completes the restore as its box says" % name)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    wanted = sys.argv[2:]
    moments = [m for m in MOMENTS if not wanted or (m[0] or "complete") in wanted]
    passed = failed = 0
    folders = []
    try:
        for step, takes_effect in moments:
            try:
                run_moment(step, takes_effect, folders)
                passed += 1
            except Exception as e:  # noqa: BLE001 - one line per failed moment
                failed += 1
                print("lab-groups-cut: %s: %s" % (step or "complete", e), file=sys.stderr)
        if not wanted or "half-done" in wanted:
            try:
                run_half_done(folders)
                passed += 1
            except Exception as e:  # noqa: BLE001
                failed += 1
                print("lab-groups-cut: half-done: %s" % e, file=sys.stderr)
    finally:
        if os.environ.get("MOLD_LAB_KEEP") != "1":
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
