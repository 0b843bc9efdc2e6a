#!/usr/bin/env python3
"""Side by side: how long the machine cycle waits behind the disk in an older
build (REF_BUILD) and in this one (THIS_BUILD), each with the sync-delay
interposer adding DELAY ms (default 100) to every sync. Runs
tools/disk-wait-bench/mold_disk_wait_bench of each build and prints both
builds' figures and the ratios of the medians and of the maxima (this /
older).

    compare.py REF_BUILD THIS_BUILD [--rounds N] [--delay-ms MS] [CASE ...]

CASE: confirm, alarm, rotate, records (none named: all).

A benchmark, not a test: it prints figures and asserts nothing.
"""
import argparse
import os
import subprocess
import sys


def run(build, interposer, rounds, delay, cases):
    env = dict(os.environ, LD_PRELOAD=interposer, MOLD_SYNC_DELAY_MS=str(delay),
               MOLD_STAGE_DIR=os.path.join(os.path.abspath(build), "stage"),
               QT_QPA_PLATFORM="offscreen")
    tool = os.path.join(os.path.abspath(build), "tools/disk-wait-bench/mold_disk_wait_bench")
    out = subprocess.run([tool, str(rounds)] + cases, env=env, capture_output=True, text=True, timeout=1800).stdout
    results = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[0] == "result":
            results[parts[1]] = (float(parts[2]), float(parts[3]))
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("ref_build")
    ap.add_argument("this_build")
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("--delay-ms", type=int, default=100)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_intermixed_args()
    interposer = os.path.join(os.path.abspath(args.this_build), "tools/sync-delay/libmold_sync_delay.so")
    if not os.path.exists(interposer):
        sys.exit("missing %s: build the target mold_sync_delay" % interposer)
    ref = run(args.ref_build, interposer, args.rounds, args.delay_ms, args.cases)
    new = run(args.this_build, interposer, args.rounds, args.delay_ms, args.cases)
    print("%d ms a sync, %d rounds; median / max in ms" % (args.delay_ms, args.rounds))
    print("%-20s %18s %18s %14s" % ("case", "older", "this build", "ratio med/max"))
    for key in sorted(ref.keys() | new.keys()):
        r = ref.get(key)
        n = new.get(key)
        ratio = lambda i: "%.2f" % (n[i] / r[i]) if r and n and r[i] else "n/a"
        fmt = lambda v: "%.0f / %.0f" % v if v else "none"
        print("%-20s %18s %18s %14s" % (key, fmt(r), fmt(n), ratio(0) + " / " + ratio(1)))


if __name__ == "__main__":
    main()
