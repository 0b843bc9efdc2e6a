"""Standard cycles of the real monitor beside a client of its HTTP interface.

Shared by tools/api-cycle-load (figures) and tests/lab/test_api_cycle.py
(behaviour). A lab (tools/monitor-lab) gets a year of a busy machine's
operation records (4,320 a day, one every 20 s, in ./RECORD/<date>.db for
the 365 days before today) and statistics day files for the same days, the
interface switched on. The client runs inside the lab's namespaces and loops
over the heavy requests until it is told to stop; every answer is written as
one JSON line.
"""
import json
import os
import shutil
import sqlite3
import sys
import subprocess
import time
from datetime import date, datetime, timedelta

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import Lab  # noqa: E402

CLAMP = 1  # output bit of the clamp signal
RECORDS_A_DAY = 4320
DAYS = 365


def year_days(today=None):
    """The 365 dates before today, oldest first."""
    today = today or date.today()
    return [today - timedelta(days=n) for n in range(DAYS, 0, -1)]


def make_year(lab, today=None):
    """Writes the year of record and statistics day files into the lab's
    folder (before start). Returns the dates."""
    days = year_days(today)
    record_dir = lab.path("RECORD")
    os.makedirs(record_dir, exist_ok=True)
    template = os.path.join(record_dir, ".template.db")
    if os.path.exists(template):
        os.remove(template)
    db = sqlite3.connect(template)
    db.execute("CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT)")
    rows = []
    for n in range(RECORDS_A_DAY):
        s = n * 20
        t = "%02d.%02d.%02d" % (s // 3600, s // 60 % 60, s % 60)
        rows.append((t, "未登录", "检测完成 相机1 OK 相机2 OK 第%d模" % n, "run"))
    db.executemany("INSERT INTO RECORD VALUES (?,?,?,?)", rows)
    db.commit()
    db.close()
    stats_dir = lab.path("ResStatistics")
    os.makedirs(stats_dir, exist_ok=True)
    blank = lab.path("ResStatisticsNULL.db")
    for d in days:
        shutil.copyfile(template, os.path.join(record_dir, d.isoformat() + ".db"))
        shutil.copyfile(blank, os.path.join(stats_dir, d.isoformat() + ".db"))
    os.remove(template)
    return days


def requests(days):
    """The client's loop: (name, route, body, expectation)."""
    first, last = days[0], days[-1]
    return [
        ("records-all", "get_records",
         {"datetime_start": "0001-01-01 00:00:00", "datetime_end": "9999-12-31 23:59:59"}, "records"),
        ("records-year", "get_records",
         {"datetime_start": first.isoformat() + " 00:00:00", "datetime_end": last.isoformat() + " 23:59:59"},
         "records"),
        ("count-year", "production_count_bytime",
         {"starttime": first.isoformat() + " 00:00:00", "finishtime": last.isoformat() + " 23:59:59"}, "count"),
        ("clock", "set_localclock", {"datetime": datetime.now().strftime("%Y-%m-%d %H:%M:%S")}, "clock"),
        ("camera-1e12", "get_detected_picture",
         json.loads('{"camera_index":1e12,"detect_index":0,"detect_result":true,"picture_name":"x.jpg"}'), "param"),
        ("camera-0.9", "get_detected_picture",
         {"camera_index": 0.9, "detect_index": 0, "detect_result": True, "picture_name": "x.jpg"}, "param"),
        ("infos", "get_product_infos", None, "infos"),
    ]


CLIENT = r'''
import http.client, json, os, sys, time
plan = json.loads(sys.argv[1]); out = open(sys.argv[2], "a"); stop = sys.argv[3]
loops = 0
while not os.path.exists(stop):
    for name, route, body, kind in plan:
        if os.path.exists(stop):
            break
        out.write(json.dumps({"sent": name, "loop": loops}) + "\n")
        out.flush()
        started = time.monotonic()
        entry = {"name": name, "loop": loops}
        try:
            c = http.client.HTTPConnection("127.0.0.1", 10100, timeout=600)
            data = json.dumps(body).encode() if body is not None else None
            c.request("POST", "/v18/http/" + route, data,
                      {"Content-Type": "application/json"} if data is not None else {})
            r = c.getresponse()
            raw = r.read()
            c.close()
            entry.update(status=r.status, bytes=len(raw))
            if kind == "records":
                head = b'{"code":0,"msg":"OK","result":{"record":['
                entry["shape"] = raw.startswith(head) and raw.endswith(b"]}}")
                inner = raw[len(head):-3]
                entry["rows"] = 0 if not inner else inner.count(b'"],["') + 1
            else:
                entry["result"] = json.loads(raw).get("result")
        except Exception as e:  # noqa: BLE001 - written down, judged by the caller
            entry["error"] = repr(e)
        entry["seconds"] = round(time.monotonic() - started, 3)
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")
        out.flush()
    loops += 1
'''


class Client:
    """The looping client inside the lab's namespaces."""

    def __init__(self, lab, days, tag="client"):
        self.lab = lab
        self.log = lab.aux(tag + ".jsonl")
        self.stop_file = lab.aux(tag + ".stop")
        for f in (self.log, self.stop_file):
            if os.path.exists(f):
                os.remove(f)
        self.proc = lab.run_in_ns([sys.executable, "-c", CLIENT, json.dumps(requests(days)), self.log,
                                   self.stop_file], wait=False)

    def _lines(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def answers(self):
        return [e for e in self._lines() if "name" in e]

    def in_flight(self):
        """The name of the request sent and not yet answered (None: none)."""
        lines = self._lines()
        return lines[-1]["sent"] if lines and "sent" in lines[-1] else None

    def stop(self, timeout=600):
        """Asks the client to stop after the request under way; returns its answers."""
        with open(self.stop_file, "w"):
            pass
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise RuntimeError("the client did not stop")
        return self.answers()


def monitor_pid(lab):
    """The mold_monitor process (under the lab's namespace wrappers)."""
    import monitor_lab
    root = lab.pid("monitor")
    for pid in [root] + monitor_lab.descendants_of(root):
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == "mold_monitor":
                return pid
        except OSError:
            pass
    return root


def memory_kib(pid):
    """(VmRSS, VmHWM) of a process in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def count_cycles(lab):
    return lab.count_values().get("list_allcyclenum", [0])[0]


def run_cycle(lab, timeout=30.0, skipped_ok=False, lead=0.0):
    """One Standard cycle from an input pulse; returns (cut s, release s)
    after the input's rise, in the board's clock, the pulse `lead` seconds
    after the clamp was free. Waits until the cycle is counted. With
    skipped_ok, a pulse that cuts nothing within the timeout gives None (the
    monitor missed the cycle), and a clamp not released within it gives
    (cut s, None), instead of an error."""
    import monitor_lab
    before = count_cycles(lab)
    lab.wait_output(lambda w: not w & CLAMP, timeout=timeout)
    # A pulse right after the last cycle was counted would always come at a
    # moment the monitor is free; `lead` seconds more spread the pulses over
    # whatever it does.
    time.sleep(lead)
    rise = lab.pulse_input(0, 300)
    try:
        cut = lab.wait_output(lambda w: w & CLAMP, since=rise, timeout=timeout)
    except monitor_lab.LabError:
        if skipped_ok:
            return None
        raise
    try:
        release = lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=timeout)
    except monitor_lab.LabError:
        if skipped_ok:
            return cut.t - rise, None
        raise
    lab.wait_until(lambda: count_cycles(lab) == before + 1, timeout, "the cycle counted")
    return cut.t - rise, release.t - rise


def new_lab(build, **kw):
    """A lab with the interface on, product and mold delays 0.2 s and 0.3 s,
    the alarm contact not inverted."""
    lab = Lab(build, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]},
              config={"devicename": "LAB", "device_workapifunc": True}, **kw)
    lab.set_sysparam_fields("system7", {6: 0})
    return lab
