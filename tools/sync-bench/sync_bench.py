#!/usr/bin/env python3
"""Disk syncs of the machine cycle on a slow flash card, side by side: the
reference build (commit 0331399, built in a worktree of its own) and this
one, in one run.

Each build's real monitor runs in a monitor lab (offscreen, simulated
cameras and board) with the sync-delay interposer (tools/sync-delay) adding
MOLD_SYNC_DELAY_MS (100) to every sync, and is driven through CYCLES Standard
cycles, one a second. From the interposer's log of the cycles' window:

- the statistics thread (the thread that syncs ResStatistics.db files):
  its syncs a cycle, its time in sync a cycle, and how long after the last
  release it still synced (its backlog);
- the GUI thread (the process's main thread): its syncs and time blocked in
  sync a cycle, and the longest single block;
- every thread: syncs a cycle.

Then the ratios (this build / reference).

    sync_bench.py REF_BUILD THIS_BUILD [--cycles N] [--delay-ms MS]

The interposer is taken from THIS_BUILD (target mold_sync_delay). Needs the
staged installation of both builds (target mold_demo). A benchmark, not a
test: it prints figures and asserts nothing.
"""
import argparse
import collections
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "monitor-lab"))

from monitor_lab import Lab  # noqa: E402

CLAMP = 1
IDLE = 0xF0
DEADLINE = 60


def read_log(path):
    rows = []
    if not os.path.exists(path):
        return rows
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 7:
                continue
            tid, pid, name, call, start, spent = parts[:6]
            rows.append({"tid": int(tid), "pid": int(pid), "name": name, "call": call,
                         "start": int(start), "spent": int(spent), "file": " ".join(parts[6:])})
    return rows


def run(build, interposer, cycles, delay_ms):
    log = os.path.join(os.path.abspath(build), "sync-bench-%d.log" % os.getpid())
    if os.path.exists(log):
        os.remove(log)
    env = {"LD_PRELOAD": interposer, "MOLD_SYNC_DELAY_MS": str(delay_ms), "MOLD_SYNC_LOG": log}
    lab = Lab(build, screen="offscreen", env=env, start_timeout=120,
              sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})
    releases = []
    with lab:
        lab.set_sysparam_fields("system7", {6: 0})
        lab.start()
        lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
        # Whatever the start still syncs is let through first.
        lab.wait_until(lambda: quiet(log, 3.0), 120, "the start's syncs to end")
        t0 = time.monotonic_ns()
        for _ in range(cycles):
            began = time.monotonic()
            _rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
            lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
            releases.append(time.monotonic_ns())
            rest = 1.0 - (time.monotonic() - began)
            if rest > 0:
                time.sleep(rest)  # one cycle a second (a benchmark's pace, not a test)
        lab.wait_until(lambda: quiet(log, 3.0), 300, "the statistics to catch up")
        t1 = time.monotonic_ns()  # the program's stop is not counted
        pid = lab.pid("monitor")
    rows = [r for r in read_log(log) if t0 <= r["start"] < t1 and r["pid"] == pid]
    os.remove(log)
    return summarize(rows, pid, cycles, releases)


def quiet(log, seconds):
    rows = read_log(log)
    if not rows:
        return True
    last = max(r["start"] + r["spent"] for r in rows)
    return time.monotonic_ns() - last > seconds * 1e9


def summarize(rows, pid, cycles, releases):
    stats_tids = {r["tid"] for r in rows if "/ResStatistics" in r["file"]}
    stats = [r for r in rows if r["tid"] in stats_tids]
    gui = [r for r in rows if r["tid"] == pid]
    out = {
        "all syncs/cycle": len(rows) / cycles,
        "statistics syncs/cycle": len(stats) / cycles,
        "statistics ms in sync/cycle": sum(r["spent"] for r in stats) / 1e6 / cycles,
        "statistics backlog after last release ms": max(
            [0.0] + [(r["start"] + r["spent"] - releases[-1]) / 1e6 for r in stats]),
        "GUI syncs/cycle": len(gui) / cycles,
        "GUI ms blocked in sync/cycle": sum(r["spent"] for r in gui) / 1e6 / cycles,
        "GUI longest block ms": max([0.0] + [r["spent"] / 1e6 for r in gui]),
    }
    by_thread = collections.Counter("%s(%s)" % (r["name"], "GUI" if r["tid"] == pid else
                                                "statistics" if r["tid"] in stats_tids else r["tid"])
                                    for r in rows)
    files = collections.Counter(os.path.basename(r["file"]) or r["file"] for r in rows)
    return out, by_thread, files


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("ref_build")
    ap.add_argument("this_build")
    ap.add_argument("--cycles", type=int, default=20)
    ap.add_argument("--delay-ms", type=int, default=100)
    args = ap.parse_args()
    interposer = os.path.join(os.path.abspath(args.this_build), "tools/sync-delay/libmold_sync_delay.so")
    if not os.path.exists(interposer):
        sys.exit("missing %s: build the target mold_sync_delay" % interposer)
    results = {}
    for label, build in (("reference", args.ref_build), ("this build", args.this_build)):
        results[label] = run(build, interposer, args.cycles, args.delay_ms)
        print("%s (%s):" % (label, build))
        figures, threads, files = results[label]
        for key, value in figures.items():
            print("  %-42s %8.1f" % (key, value))
        print("  syncs by thread: %s" % dict(threads))
        print("  syncs by file:   %s" % dict(files))
    ref, new = results["reference"][0], results["this build"][0]
    print("ratios (this build / reference), %d cycles, %d ms a sync:" % (args.cycles, args.delay_ms))
    for key in ref:
        r = ref[key]
        print("  %-42s %s" % (key, "%.2f" % (new[key] / r) if r else "n/a (reference 0, this %.1f)" % new[key]))


if __name__ == "__main__":
    main()
