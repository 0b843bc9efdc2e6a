#!/usr/bin/env python3
"""Kill test of the production statistics with the real monitor.

The monitor runs offscreen in a temporary installation folder (copied from
the build's staged folder) with the simulated IO board (mold_iosim) and the
simulated cameras, statistics on and a 0.1 s detection delay. The script
drives machine cycles (door closed, mold-open pulse, door open) and kills the
monitor with SIGKILL at random moments, starting it again each time.

At the end every day file must pass "PRAGMA integrity_check", and the
all-camera whole-cycle total of the day files must count every cycle whose
verdict (the clamp output released) the board logged at least 1 s before a
kill, and never more cycles than were driven.

    statistics_crash.py crash   BUILD_DIR [--cycles N] [--kills K] [--seed S]
    statistics_crash.py daystart BUILD_DIR
        (under libfaketime: the clock reads 2024-05-02 07:00 while the
        monitor starts and counts three cycles, then is set to 07:59:57;
        the first minute check after 08:00 archives
        ResStatistics/2024-05-01.db)
    statistics_crash.py daystart-cycle BUILD_DIR
        (under libfaketime: the clock reads 2024-05-02 06:00 while the
        monitor starts and counts three cycles, then is set to 08:00:01 and
        two more cycles are driven at once, before the minute check can
        come: they count in the new day's first hour and the ended day is
        archived as ResStatistics/2024-05-01.db with its cycles, none in its
        last hour)

    statistics_crash.py daystart-dst BUILD_DIR
        (the monitor alone in the time zone Europe/Berlin, under libfaketime,
        across the morning of 2024-10-27 when the clock goes back from 03:00
        to 02:00: a cycle at 01:30, one at 03:30 after the change and one at
        07:30; then the clock is set to 07:59:57. The day begun 2024-10-26
        08:00 is 25 hours long: it rolls once, at 08:00, its cycles in the
        slots of their clock hours (17, 19 and 23), and is archived whole,
        once, as ResStatistics/2024-10-26.db)

Exit status 0 when the checks hold; the figures are printed either way.
"""
import argparse
import contextlib
import datetime
import glob
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitor-lab"))
from monitor_lab.common import DEADLINE, LabError, wait_until  # noqa: E402

CYCLE = "set 1 1\nsleep 60\npulse 0 80\nsleep 380\nset 1 0\nsleep 60\n"
CYCLE_SECONDS = 0.62


def prepare(build, folder):
    shutil.copytree(os.path.join(build, "stage"), folder, dirs_exist_ok=True)
    with sqlite3.connect(os.path.join(folder, "PARAM.db")) as db:
        db.execute("update sysparam set value='1 1 1 1 1 1 1 1' where name='trigInDelay'")
        # Statistics on: the tenth value of the row "system6".
        row = db.execute("select value from sysparam where name='system6'").fetchone()[0].split()
        row[9] = "1"
        db.execute("update sysparam set value=? where name='system6'", (" ".join(row),))
    open(os.path.join(folder, "cmds.txt"), "w").close()


class Rig:
    def __init__(self, build, folder, prefix=()):
        self.build = build
        self.folder = folder
        self.prefix = list(prefix)
        self.monitor = None
        self.starts = []  # wall-clock moments the monitor was started
        self.log = os.path.join(folder, "outputs.log")
        self.board = subprocess.Popen(
            [os.path.join(build, "tools/iosim/mold_iosim"), "--link", os.path.join(folder, "ttyIO"),
             "--log", self.log, "--commands", os.path.join(folder, "cmds.txt")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(os.path.join(folder, "ttyIO")), DEADLINE, "the board's line")

    def log_lines(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start(self, timeout=60, platform="offscreen"):
        env = dict(os.environ, MOLD_RECORD_COMMANDS="1", QT_QPA_PLATFORM=platform,
                   QT_QPA_PLATFORM_PLUGIN_PATH="/opt/Qt5.15.7/plugins/platforms",
                   MOLD_SERIAL_DEVICE=os.path.join(self.folder, "ttyIO"))
        seen = len(self.log_lines())
        started = self.start_records()
        self.starts.append(datetime.datetime.now())
        console = open(os.path.join(self.folder, "console.log"), "a")
        self.monitor = subprocess.Popen(self.prefix + [os.path.join(self.build, "src/app/window/mold_monitor")],
                                        cwd=self.folder, env=env, stdout=console, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        # Ready when it has recorded its start and its IO thread polls the
        # board's temperatures.
        try:
            wait_until(lambda: self.monitor.poll() is not None
                       or (self.start_records() > started
                           and any(" temp " in l for l in self.log_lines()[seen:])), timeout, "the monitor's start")
        except LabError:
            return False
        return self.monitor.poll() is None

    def start_records(self):
        """How many start records ("info") RECORD.db holds."""
        try:
            db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.folder, "RECORD.db"), uri=True, timeout=5)
            try:
                return db.execute("select count(*) from RECORD where recordtype='info'").fetchone()[0]
            finally:
                db.close()
        except sqlite3.Error:
            return 0  # not made yet

    def kill(self):
        moment = datetime.datetime.now()
        # The whole group: a clock-shifting wrapper may run the monitor as
        # its child.
        # Only while the monitor is not reaped: once it is, its number can
        # be another process group's.
        if self.monitor.poll() is None:
            try:
                os.killpg(self.monitor.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.monitor.wait()
        self.monitor = None
        return moment

    def drive(self):
        with open(os.path.join(self.folder, "cmds.txt"), "a") as f:
            f.write(CYCLE)

    def open_mold(self):
        """Door closed, then the mold open held until close_mold(): a short
        pulse can pass unseen on a busy machine."""
        with open(os.path.join(self.folder, "cmds.txt"), "a") as f:
            f.write("set 1 1\nsleep 60\nset 0 1\n")

    def close_mold(self):
        with open(os.path.join(self.folder, "cmds.txt"), "a") as f:
            f.write("set 0 0\nsleep 60\nset 1 0\nsleep 60\n")

    def close(self):
        if self.monitor:
            self.kill()
        self.board.terminate()
        self.board.wait()


def verdict_times(lines, starts=()):
    """Wall-clock moments of the words releasing the clamp (output 0). The
    first word after a start of the monitor is none: a monitor killed with
    the clamp cut left it so on the board, and the new one starts with every
    output off."""
    today = datetime.date.today()
    starts = sorted(starts)
    moments = []
    clamp = False
    for line in lines:
        parts = line.split()
        if len(parts) < 4 or parts[2] != "out":
            continue
        word = int(parts[3], 16)
        moment = datetime.datetime.combine(today, datetime.datetime.strptime(parts[0], "%H:%M:%S.%f").time())
        first_after_start = bool(starts) and starts[0] < moment
        while starts and starts[0] < moment:
            starts.pop(0)
        if clamp and not word & 1 and not first_after_start:
            moments.append(moment)
        clamp = bool(word & 1)
    return moments


def day_files(folder):
    return [os.path.join(folder, "ResStatistics.db")] + sorted(glob.glob(os.path.join(folder, "ResStatistics", "*.db")))


def drive_counted_cycle(rig, counted, driven):
    """One mold opening and closing; waits for its verdict and for the day
    files to count exactly driven[0] + 1 cycles (the day files pass through
    other sums while a day is archived)."""
    n = len(verdict_times(rig.log_lines()))
    rig.open_mold()
    wait_until(lambda: len(verdict_times(rig.log_lines())) > n, 60, "the verdict of a cycle")
    rig.close_mold()
    driven[0] += 1
    wait_until(lambda: counted() == driven[0], 60, "cycle %d counted" % driven[0])


def counted_cycles(paths):
    total = 0
    for path in paths:
        with sqlite3.connect(path) as db:
            row = db.execute("select value1 from resstatistics where name='statisticsjson'").fetchone()
        if not row or not row[0]:
            continue
        for group in json.loads(row[0]).get("groups", []):
            for camera in group.get("datas", []):
                if camera.get("cameraID") != -1:
                    continue
                for detect in camera.get("data", []):
                    if detect.get("detectID") == -1:
                        total += sum(detect.get("OK", [])) + sum(detect.get("NG", []))
    return total


def integrity(folder):
    bad = []
    for path in day_files(folder):
        out = subprocess.run(["sqlite3", path, "PRAGMA integrity_check"], capture_output=True, text=True)
        if out.stdout.strip() != "ok":
            bad.append((path, out.stdout.strip() + out.stderr.strip()))
    return bad


def crash(args, folder):
    prepare(args.build, folder)
    rng = random.Random(args.seed)
    kill_after = sorted(rng.sample(range(10, args.cycles), args.kills))
    rig = Rig(args.build, folder)
    driven = 0
    kills = []
    try:
        if not rig.start():
            print("the monitor did not start")
            return 1
        while driven < args.cycles:
            rig.drive()
            driven += 1
            if kill_after and driven == kill_after[0]:
                kill_after.pop(0)
                # Somewhere inside this cycle.
                time.sleep(rng.uniform(0.0, CYCLE_SECONDS))
                kills.append(rig.kill())
                # What the board still has to do belongs to the dead monitor.
                time.sleep(CYCLE_SECONDS)
                if not rig.start():
                    print("the monitor did not start again")
                    return 1
            else:
                time.sleep(CYCLE_SECONDS)
        time.sleep(2.0)
        kills.append(rig.kill())
    finally:
        rig.close()

    verdicts = verdict_times(rig.log_lines(), rig.starts)
    must = 0
    previous = datetime.datetime.min
    for k in kills:
        must += sum(1 for v in verdicts if previous < v <= k - datetime.timedelta(seconds=1))
        previous = k
    counted = counted_cycles(day_files(folder))
    bad = integrity(folder)
    print(f"cycles driven {driven}, verdicts logged {len(verdicts)}, kills {len(kills)}")
    print(f"counted {counted}; verdicts at least 1 s before a kill {must}")
    for path, text in bad:
        print(f"integrity check failed: {path}: {text}")
    ok = not bad and must <= counted <= driven and must > 0
    print("statistics crash test:", "passed" if ok else "FAILED")
    return 0 if ok else 1


def faketime_library():
    """The path of libfaketime.so.1, "" when it is not installed."""
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                    "/usr/local/lib/faketime/libfaketime.so.1"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return ""


def faked_clock_rig(args, folder, start, zone=None):
    """A rig whose monitor runs on a faked clock that begins at `start` (in
    the time zone `zone` when given, set for the monitor alone); the clock
    comes from a file the library reads again each second. None (after
    saying why) when libfaketime is not installed."""
    library = faketime_library()
    if not library:
        print("faketime is not installed")
        return None, None
    prepare(args.build, folder)
    clock = os.path.join(folder, "faketime.txt")
    with open(clock, "w") as f:
        f.write("@%s\n" % start)
    prefix = ["env"] + (["TZ=" + zone] if zone else [])
    return clock, Rig(args.build, folder, prefix + ["LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + clock,
                                                    "FAKETIME_CACHE_DURATION=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"])


def set_clock(clock, moment):
    """Sets the faked clock to `moment` (local time of the monitor's zone)."""
    with open(clock + ".new", "w") as f:
        f.write("@%s\n" % moment)
    os.replace(clock + ".new", clock)


@contextlib.contextmanager
def monitor_running(rig):
    """The rig's monitor started (yields False, after saying so, when it
    did not); a wait that gave up inside is said, and the rig is closed
    whatever happens."""
    try:
        started = rig.start()
        if not started:
            print("the monitor did not start")
        yield started
    except LabError as e:
        print(e)
    finally:
        rig.close()


def daystart(args, folder):
    # An hour before the day start holds start-up and the cycles on any
    # machine, then the clock is set just before 08:00.
    clock, rig = faked_clock_rig(args, folder, "2024-05-02 07:00:00")
    if rig is None:
        return 1
    archive = os.path.join(folder, "ResStatistics", "2024-05-01.db")
    live = os.path.join(folder, "ResStatistics.db")
    with monitor_running(rig) as started:
        if not started:
            return 1
        for n in range(1, 4):
            rig.open_mold()
            wait_until(lambda: len(verdict_times(rig.log_lines())) >= n, 60, "the verdict of cycle %d" % n)
            rig.close_mold()
        wait_until(lambda: counted_cycles([live]) >= 3, 60, "three cycles counted in ResStatistics.db")
        set_clock(clock, "2024-05-02 07:59:57")
        wait_until(lambda: os.path.exists(archive), 180, "the archive after the first check past 08:00")
    if not os.path.exists(archive):
        print("no archive 2024-05-01.db after the first check past 08:00")
        return 1
    with sqlite3.connect(archive) as db:
        record = json.loads(db.execute("select value1 from resstatistics where name='statisticsjson'").fetchone()[0])
    with open(os.path.join(folder, "resstatistics.json")) as f:
        config = json.load(f)
    start = int(datetime.datetime(2024, 5, 2, 8, 0).timestamp())
    archived = counted_cycles([archive])
    print(f"archive date {record['date']}, day start {config['time']} (expected {start}),"
          f" cycles in the archive {archived}")
    ok = record["date"] == "2024-05-01" and config["time"] == str(start) and archived == 3
    print("statistics day-start test:", "passed" if ok else "FAILED")
    return 0 if ok else 1


def cycle_slots(path):
    """(date, cycles per hourly slot) of the all-camera whole-cycle entry of
    a day file's first group; (None, []) when it holds no day."""
    try:
        with sqlite3.connect(path) as db:
            row = db.execute("select value1 from resstatistics where name='statisticsjson'").fetchone()
    except sqlite3.Error:
        return None, []
    if not row or not row[0]:
        return None, []
    day = json.loads(row[0])
    for group in day.get("groups", [])[:1]:
        for camera in group.get("datas", []):
            if camera.get("cameraID") != -1:
                continue
            for detect in camera.get("data", []):
                if detect.get("detectID") == -1:
                    return day.get("date"), [a + b for a, b in zip(detect.get("OK", []), detect.get("NG", []))]
    return day.get("date"), []


def daystart_cycle(args, folder):
    # Two hours before the day start hold start-up and the first cycles on
    # any machine (they count in slot 22 of the day begun 2024-05-01 08:00).
    clock, rig = faked_clock_rig(args, folder, "2024-05-02 06:00:00")
    if rig is None:
        return 1
    archive = os.path.join(folder, "ResStatistics", "2024-05-01.db")
    live = os.path.join(folder, "ResStatistics.db")
    counted = lambda: counted_cycles([live] + ([archive] if os.path.exists(archive) else []))
    stale = 0  # cycles counted before the monitor read the new clock
    driven = [0]
    with monitor_running(rig) as started:
        if not started:
            return 1

        def one_cycle():
            drive_counted_cycle(rig, counted, driven)

        for _ in range(3):
            one_cycle()
        # One second after the day start; the cycles that follow come before
        # the minute check on a monitor that reads the new clock. Those the
        # monitor still counted by the old clock land in slot 22 and are
        # left out.
        set_clock(clock, "2024-05-02 08:00:01")
        for _ in range(10):
            one_cycle()
            date, slots = cycle_slots(live)
            if date == "2024-05-01" and len(slots) > 23 and slots[23] == 0 and slots[22] == 3 + stale + 1:
                stale += 1
                continue
            break
        one_cycle()
        wait_until(lambda: os.path.exists(archive), 180, "the archive of the ended day")
    if not os.path.exists(archive):
        print("no archive 2024-05-01.db")
        return 1
    archived_date, archived_slots = cycle_slots(archive)
    live_date, live_slots = cycle_slots(live)
    new_day = sum(live_slots) if live_date == "2024-05-02" else 0
    with open(os.path.join(folder, "resstatistics.json")) as f:
        config = json.load(f)
    start = int(datetime.datetime(2024, 5, 2, 8, 0).timestamp())
    archived = sum(archived_slots)
    print(f"archive date {archived_date}, day start {config['time']} (expected {start}),"
          f" cycles in the archive {archived} (slot 22: {archived_slots[22:23]}, slot 23: {archived_slots[23:24]}),"
          f" counted by the old clock {stale}; live day {live_date}, cycles {new_day}"
          f" (slot 0: {live_slots[:1]})")
    ok = (archived_date == "2024-05-01" and config["time"] == str(start) and archived == 3 + stale
          and archived_slots[23] == 0 and live_date == "2024-05-02" and new_day == 2 and live_slots[0] == 2)
    print("statistics day-start cycle test:", "passed" if ok else "FAILED")
    return 0 if ok else 1


def archived_ids(path):
    """The ids of the days merged into an archive (its "archivedday" row)."""
    with sqlite3.connect(path) as db:
        row = db.execute("select value1 from resstatistics where name='archivedday'").fetchone()
    return row[0].split() if row and row[0] else []


def daystart_dst(args, folder):
    zone = "Europe/Berlin"
    if not os.path.exists("/usr/share/zoneinfo/" + zone):
        print("no time zone data for", zone)
        return 1
    from zoneinfo import ZoneInfo
    # 01:30 comes once, before the clock goes back at 03:00 (CEST) to 02:00
    # (CET); 03:30, 07:30 and 07:59:57 are after it.
    clock, rig = faked_clock_rig(args, folder, "2024-10-27 01:30:00", zone)
    if rig is None:
        return 1
    archive = os.path.join(folder, "ResStatistics", "2024-10-26.db")
    live = os.path.join(folder, "ResStatistics.db")
    counted = lambda: counted_cycles([live] + ([archive] if os.path.exists(archive) else []))
    driven = [0]
    stale = {}  # slot: cycles counted by the clock before it was set
    with monitor_running(rig) as started:
        if not started:
            return 1

        def one_cycle():
            drive_counted_cycle(rig, counted, driven)

        def day_slots():
            """The cycles by slot of the day 2024-10-26, wherever they are."""
            total = [0] * 24
            for path in (live, archive):
                date, slots = cycle_slots(path) if os.path.exists(path) else (None, [])
                if date == "2024-10-26":
                    total = [a + b for a, b in zip(total, slots + [0] * 24)]
            return total

        def landed():
            """The slot the next cycle counts in."""
            before = day_slots()
            one_cycle()
            after = day_slots()
            return next((k for k in range(24) if after[k] > before[k]), None)

        last = landed()
        for moment in ("2024-10-27 03:30:00", "2024-10-27 07:30:00"):
            set_clock(clock, moment)
            # The monitor reads the clock file again within a second: a cycle
            # still counted by the clock before lands in the slot before and
            # is left out.
            for _ in range(10):
                slot = landed()
                if slot != last:
                    break
                stale[last] = stale.get(last, 0) + 1
            last = slot
        set_clock(clock, "2024-10-27 07:59:57")
        wait_until(lambda: os.path.exists(archive), 180, "the archive after the first check past 08:00")
        wait_until(lambda: cycle_slots(live)[0] == "2024-10-27", 60, "the new day in the live file")
    if not os.path.exists(archive):
        print("no archive 2024-10-26.db")
        return 1
    archived_date, slots = cycle_slots(archive)
    merged = archived_ids(archive)
    live_date, live_slots = cycle_slots(live)
    with open(os.path.join(folder, "resstatistics.json")) as f:
        config = json.load(f)
    start = int(datetime.datetime(2024, 10, 27, 8, 0, tzinfo=ZoneInfo(zone)).timestamp())
    busy = {k: v for k, v in enumerate(slots) if v}
    expected = {k: 1 + stale.get(k, 0) for k in (17, 19, 23)}
    print(f"archive date {archived_date}, cycles by slot {busy} (expected {expected}), day ids written into it"
          f" {len(merged)}; day start {config['time']} (expected {start}); live day {live_date},"
          f" cycles {sum(live_slots)}")
    # One roll writes the archive once: moved there as the live file, or
    # written from the day's record (one day id) when the live file could
    # not be moved (this script's own reads of it may hold its log).
    ok = (archived_date == "2024-10-26" and busy == expected and len(merged) <= 1
          and config["time"] == str(start) and live_date == "2024-10-27" and sum(live_slots) == 0)
    print("statistics day-start daylight-saving test:", "passed" if ok else "FAILED")
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["crash", "daystart", "daystart-cycle", "daystart-dst"])
    parser.add_argument("build")
    parser.add_argument("--cycles", type=int, default=300)
    parser.add_argument("--kills", type=int, default=5)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep", action="store_true", help="keep the installation folder")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    folder = tempfile.mkdtemp(prefix="mold-statistics-")
    print(f"installation folder {folder}, seed {args.seed}")
    try:
        modes = {"crash": crash, "daystart": daystart, "daystart-cycle": daystart_cycle,
                 "daystart-dst": daystart_dst}
        return modes[args.mode](args, folder)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
