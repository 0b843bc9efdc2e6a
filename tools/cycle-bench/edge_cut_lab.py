#!/usr/bin/env python3
"""Edge to cut on the real monitor, older builds (REF_BUILD ...) and this one
(THIS_BUILD, the last) side by side in one run, with the screen shared to a
viewer and busy loops beside the monitor on its cores.

    edge_cut_lab.py REF_BUILD [REF_BUILD ...] THIS_BUILD [--cycles N] [--cores LIST]
                    [--hogs N] [--period MS] [--no-plain]

Each build runs in a lab of its own (tools/monitor-lab: the staged
installation folder, the simulated board and cameras, Xvfb, own network and
IPC namespaces), with the factory parameters (a standard machine, product
and mold checks 0.5 s apart). "shared": the companion link and the screen
share on; the stand-in companion (cnt_net/vorlink) maps the share and reads
a frame every 2 s: a viewer watches. "plain": the same without the share.
All threads of the monitor are pinned to CORES (taskset), and HOGS busy
loops pinned to the same cores keep them loaded. The runs alternate between
the builds (each older one shared, this shared, each older one plain, this
plain).

A cycle: input 0 (mold open) rises and is held until the board shows clamp
and ejector cut, then falls; the next cycle begins once the clamp is free
again. With --period MS the rises come every MS ms whatever the monitor
does (a 100 ms pulse each), as a machine does: a rise that comes while the
cycle before still counts down belongs to that cycle and is not cut (it
counts as "not cut"); the longest time the clamp stayed cut is printed
too (cycles chained one into the next would hold it for good).

Edge to cut: from the board's input change to the first output word with
clamp and ejector cut, on the board's clock (its output log). An edge not
cut within 10 s counts as "not cut". Prints median, 99th percentile and
maximum per build and case, and the ratios this / older.

A benchmark, not a test: it prints figures and asserts nothing. Needs root
(namespaces, taskset) and both builds built (mold_monitor, mold_iosim,
stage).
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitor-lab"))
import monitor_lab  # noqa: E402
from monitor_lab import Lab  # noqa: E402

CUT = 0x003  # clamp (output 0) and ejector (output 1) cut, factory contacts
CLAMP = 0x001


def percentile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * (len(v) - 1) + 0.5))]


def run(build, shared, args):
    config = {"devicename": "edgecut"}
    if shared:
        config.update({"device_worknetfunc": True, "device_workvideo": True})
    hogs = []
    with Lab(build, config=config) as lab:
        lab.start()
        subprocess.run(["taskset", "-a", "-c", "-p", args.cores, str(lab.pid("monitor"))],
                       stdout=subprocess.DEVNULL, check=True)
        if shared:
            # The companion has mapped the share: a viewer watches.
            lab.wait_until(lambda: os.path.exists(lab.path("cnt_net", "vorlink", "frame.png")), 60,
                           "the stand-in companion's first frame")
        try:
            for _ in range(args.hogs):
                hogs.append(subprocess.Popen(["taskset", "-c", args.cores, "sh", "-c", "while :; do :; done"]))
            return periodic(lab, args) if args.period else stepped(lab, args)
        finally:
            for h in hogs:
                h.kill()
                h.wait()


def stepped(lab, args):
    """Cycles one after the other: each rise is held until the cut, then
    falls, and the next rises once the clamp is free again. The times from
    rise to cut and the rises not cut; no longest cut (None)."""
    times, missed = [], 0
    for _ in range(args.cycles):
        rise = lab.set_input(0, True)
        try:
            cut = lab.wait_output(lambda w: w & CUT == CUT, since=rise, timeout=10)
            times.append((cut.t - rise) * 1000.0)
        except monitor_lab.LabError:
            cut = None
            missed += 1
        lab.set_input(0, False)
        if cut:
            lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=30)
    return times, missed, None


def periodic(lab, args):
    """Rises every args.period ms on the board's clock, whatever the monitor
    does; then, from the board's output log, each rise's time to the first
    word that cuts clamp and ejector before the next rise (none: the rise
    found a cycle running and was not cut), and the clamp's longest cut."""
    begun = lab.board_time()
    rises = []
    for _ in range(args.cycles):
        rise = lab.pulse_input(0, 100)
        rises.append(rise)
        monitor_lab.wait_until(lambda: lab.board_time() >= rise + args.period / 1000.0, 60,
                               "the next rise's moment", poll=0.005)
    # The last cycle's verdict, so that its cut has an end.
    monitor_lab.wait_until(lambda: lab.board_time() >= rises[-1] + 10, 60, "the last cycle's end", poll=0.1)
    words = lab.output_words(since=begun)
    times, missed = [], 0
    for rise, following in zip(rises, rises[1:] + [rises[-1] + args.period / 1000.0]):
        cut = next((w for w in words if rise <= w.t < following and w.word & CUT == CUT), None)
        if cut:
            times.append((cut.t - rise) * 1000.0)
        else:
            missed += 1
    return times, missed, longest_cut(words, lab.board_time())


def longest_cut(words, now):
    """The longest stretch of output words with the clamp cut, in s."""
    longest, since = 0.0, None
    for w in words:
        if w.word & CLAMP and since is None:
            since = w.t
        elif not w.word & CLAMP and since is not None:
            longest, since = max(longest, w.t - since), None
    if since is not None:
        longest = max(longest, now - since)
    return longest


def fmt(result):
    times, missed, longest = result
    if not times:
        return "none"
    return "%.1f / %.1f / %.1f%s%s" % (percentile(times, 0.5), percentile(times, 0.99), max(times),
                                      ", %d not cut" % missed if missed else "",
                                      ", clamp cut %.2f s at the longest" % longest if longest is not None else "")


def ratio(new, old, q):
    if not new[0] or not old[0]:
        return "n/a"
    o = percentile(old[0], q)
    return "%.2f" % (percentile(new[0], q) / o) if o else "n/a"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+", help="older builds, then this build (at least two)")
    ap.add_argument("--cycles", type=int, default=100)
    ap.add_argument("--cores", default="7", help="CPU list for the monitor and the busy loops (taskset)")
    ap.add_argument("--hogs", type=int, default=1, help="busy loops on those cores")
    ap.add_argument("--period", type=int, default=0, help="ms between rises, whatever the monitor does")
    ap.add_argument("--no-plain", action="store_true", help="only the runs with the screen shared")
    args = ap.parse_args()
    if len(args.builds) < 2:
        ap.error("give at least one older build and this build")
    names = [os.path.basename(os.path.normpath(b)) for b in args.builds[:-1]] + ["this"]
    builds = list(zip(names, args.builds))
    cases = [True] if args.no_plain else [True, False]
    results = {}
    for shared in cases:
        for name, build in builds:
            results[(shared, name)] = run(build, shared, args)
            print("%s %s: %s" % ("shared" if shared else "plain", name, fmt(results[(shared, name)])),
                  flush=True)
    load = os.getloadavg()[0]
    print("edge -> cut, %d cycles%s, monitor on cores %s beside %d busy loop(s), load %.0f; "
          "median / p99 / max in ms" % (args.cycles, ", a rise every %d ms" % args.period if args.period else "",
                                        args.cores, args.hogs, load))
    print("%-8s %-16s %30s %14s" % ("case", "build", "median / p99 / max", "this / it"))
    for shared in cases:
        new = results[(shared, "this")]
        for name, _ in builds:
            got = results[(shared, name)]
            print("%-8s %-16s %30s %14s" % ("shared" if shared else "plain", name, fmt(got),
                                            "" if name == "this" else
                                            ratio(new, got, 0.5) + " / " + ratio(new, got, 0.99)))
    if not args.no_plain:
        plain = results[(False, "this")]
        shared = results[(True, "this")]
        print("this build, shared / plain: %s / %s" % (ratio(shared, plain, 0.5), ratio(shared, plain, 0.99)))


if __name__ == "__main__":
    main()
