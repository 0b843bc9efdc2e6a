"""The lab itself: the processes it starts and ends, the simulated board and
the namespaces. Its installation folder, settings and queries are in
folder.py."""

import atexit
import fcntl
import json
import os
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

from .common import DEADLINE, SCREEN_H, SCREEN_W, LabError
from .board import BoardMixin
from .faults import FaultsMixin
from .folder import FolderMixin
from .screen import ScreenMixin

SCREEN_SIZE = "%dx%dx24" % (SCREEN_W, SCREEN_H)
DISPLAYS = range(160, 200)
HOST_LOCK = "/tmp/mold-monitor-lab.lock"
# The Qt platform plug-in path the panel's system sets; with it the monitor
# skips the panel's waits for network cards and cameras.
PANEL_PLUGIN_PATH = "/opt/Qt5.15.7/plugins/platforms"

# ---------------------------------------------------------------- processes

_live_labs = set()
_live_lock = threading.Lock()
_atexit_registered = False
_previous_handlers = {}


def _stop_all_labs():
    with _live_lock:
        labs = list(_live_labs)
    for lab in labs:
        try:
            lab.stop()
        except Exception as error:  # ending the others matters more
            print("monitor lab: stop failed: %s" % error, file=sys.stderr)


def _on_signal(signum, frame):
    _stop_all_labs()
    previous = _previous_handlers.get(signum)
    if callable(previous):
        previous(signum, frame)
    else:
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)


def _install_handlers():
    global _atexit_registered
    if not _atexit_registered:
        _atexit_registered = True
        atexit.register(_stop_all_labs)
    if threading.current_thread() is not threading.main_thread():
        return  # signal handlers can only be set from the main thread
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        previous = signal.getsignal(signum)
        if previous in (signal.SIG_IGN, _on_signal):
            continue
        _previous_handlers[signum] = previous
        signal.signal(signum, _on_signal)


def alive(pid):
    """True while pid exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def start_time(pid):
    """The start time of process pid (clock ticks since boot; None when gone):
    with the pid it names one process, also after the pid is reused."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def children_of(pid):
    """Process ids whose parent is pid."""
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            out.append(int(name))
    return out


def descendants_of(pid):
    found, todo = [], [pid]
    while todo:
        for child in children_of(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def _display_busy(n):
    """True when X display n has a live server. The lock and socket left by a
    killed server do not count: the next server takes them over. A server
    that is still ending counts: it has removed its lock file but holds its
    abstract socket, which clients try first."""
    try:
        with open("/proc/net/unix") as f:
            if any(line.rstrip().endswith(" @/tmp/.X11-unix/X%d" % n) for line in f):
                return True
    except OSError:
        pass
    try:
        with open("/tmp/.X%d-lock" % n) as f:
            return alive(int(f.read().strip() or 0))
    except (OSError, ValueError):
        return False


_namespaces_work = None
_namespaces_lock = threading.Lock()


def namespaces_work():
    """True when this process may make network and IPC namespaces and enter
    them again (some containers allow the first but not the second)."""
    global _namespaces_work
    with _namespaces_lock:
        if _namespaces_work is None:
            _namespaces_work = _probe_namespaces()
        return _namespaces_work


def _probe_namespaces():
    if os.geteuid() != 0 or not all(shutil.which(t) for t in ("unshare", "nsenter", "setpriv", "ip")):
        return False
    works = False
    holder = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", "unshare", "--net", "--ipc", "--",
                               "sleep", "30"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if _runs(holder, "sleep"):
            entered = subprocess.run(["nsenter", "--target", str(holder.pid), "--net", "--ipc", "--",
                                      "ip", "link", "set", "lo", "up"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
            works = entered.returncode == 0
    except subprocess.TimeoutExpired:
        pass
    finally:
        holder.kill()
        holder.wait()
    return works


def _runs(proc, program, timeout=5.0):
    """Waits until proc runs program (its wrappers have executed it); False
    when it ended or the time ran out first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            if os.readlink("/proc/%d/exe" % proc.pid).endswith("/" + program):
                return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


# ---------------------------------------------------------------- the lab

# Where the main window's lamps are: no live picture and no clock.
FIRST_PAINT_BOX = (0, 995, 620, 85)


def _crop(grab, box):
    """The raw RGB bytes of box (x, y, w, h) out of a whole-screen grab."""
    width, _, rgb = grab
    x, y, w, h = box
    return b"".join(rgb[((y + r) * width + x) * 3:((y + r) * width + x + w) * 3] for r in range(h))


class Lab(ScreenMixin, BoardMixin, FaultsMixin, FolderMixin):
    """One monitor in its own installation folder (see the module's text)."""

    def __init__(self, build_dir="build", *, stage=None, folder=None, keep=None, screen="xvfb",
                 isolate=None, sysparam=None, config=None, count=None, simcamera=None,
                 simcamera_control=None, env=None, start_timeout=120, small_fs_mb=None,
                 small_fs_type="tmpfs"):
        self.build_dir = os.path.abspath(build_dir)
        self.stage = os.path.abspath(stage or os.path.join(self.build_dir, "stage"))
        self.monitor_bin = os.path.join(self.build_dir, "src/app/window/mold_monitor")
        self.iosim_bin = os.path.join(self.build_dir, "tools/iosim/mold_iosim")
        self.keep = keep if keep is not None else os.environ.get("MOLD_LAB_KEEP") == "1"
        if screen not in ("xvfb", "offscreen"):
            raise LabError("screen must be 'xvfb' or 'offscreen'")
        self.screen = screen
        if isolate is None:
            isolate = os.environ.get("MOLD_LAB_ISOLATE", "1") != "0" and namespaces_work()
        elif isolate and not namespaces_work():
            raise LabError("namespaces asked for, but unshare does not work here")
        # "namespaces": own network and IPC namespaces; "host-lock": the host's,
        # one such lab at a time.
        self.isolation = "namespaces" if isolate else "host-lock"
        # The installation folder on a tmpfs (or ext4) of this many MiB (faults.py).
        self.small_fs_mb = small_fs_mb
        self.small_fs_type = small_fs_type
        if small_fs_mb and not isolate:
            raise LabError("a small file system needs the lab's namespaces (root and unshare)")
        self._view = None         # the folder as the monitor sees it (small file system)
        self._aux = None          # the lab's own files (logs, the board's line)
        self._board_origin = None
        self.extra_env = dict(env or {})
        self.start_timeout = start_timeout
        self.folder = os.path.abspath(folder) if folder else None
        self._own_folder = folder is None
        self.display = None
        self._procs = {}          # name -> Popen, in start order
        self._spawned = []        # run_in_ns(..., wait=False) processes
        self._ns_pid = None
        self._lock_file = None
        self._started = False
        self._stopped = False
        self._commands = None
        self._digit_refs = None   # glyphs of the digits, made on first use
        # The monitor's exit status after stop(): -SIGINT (or 0) when it ended
        # on the first signal, as on Ctrl-C; -SIGTERM or -SIGKILL when it had
        # to be forced; another status when it ended by itself.
        self.monitor_exit = None
        self._pending = {"sysparam": dict(sysparam or {}), "config": dict(config or {}),
                         "count": dict(count or {}), "simcamera": simcamera,
                         "simcamera_control": simcamera_control}
        self._prepared = False

    # ---- context manager
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    # ---- start and stop
    def _popen(self, name, argv, **kw):
        # The parent-death signal ends the process when this thread ends,
        # even when the test process is killed outright.
        argv = ["setpriv", "--pdeathsig", "KILL", "--"] + list(argv)
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kw)
        self._procs[name] = proc
        return proc

    def _ns_prefix(self):
        if self._ns_pid is None:
            return []
        mount = ["--mount"] if self.small_fs_mb else []
        return ["nsenter", "--target", str(self._ns_pid), "--net", "--ipc"] + mount + ["--"]

    def start(self):
        """Starts board, display and monitor; returns when the monitor's start
        record is stored and its window shows."""
        if self._started:
            raise LabError("a lab starts once")
        for binary in (self.monitor_bin, self.iosim_bin):
            if not os.access(binary, os.X_OK):
                raise LabError("missing %s: build the project first" % binary)
        tools = ["setpriv", "env"] + (["Xvfb", "xdotool", "import", "convert"] if self.screen == "xvfb" else [])
        missing = [t for t in tools if not shutil.which(t)]
        if missing:
            raise LabError("missing %s: install them with bash .ci/install-deps" % ", ".join(missing))
        self._prepare()
        self._started = True
        with _live_lock:
            _live_labs.add(self)
        _install_handlers()
        try:
            self._start_isolation()
            if self.screen == "xvfb":
                self._start_xvfb()
            self._start_board()
            self._start_monitor()
        except BaseException:
            self.stop()
            raise
        return self

    def _start_isolation(self):
        if self.isolation == "namespaces":
            mounts = ["--mount", "--propagation", "private"] if self.small_fs_mb else []
            holder = self._popen("namespaces", ["unshare", "--net", "--ipc"] + mounts + ["--", "sleep", "infinity"])
            # The holder is in its own namespaces once unshare has run sleep.
            if not _runs(holder, "sleep"):
                raise LabError("unshare made no namespaces (status %s)" % holder.poll())
            self._ns_pid = holder.pid
            self.run_in_ns(["ip", "link", "set", "lo", "up"], check=True)
            if self.small_fs_mb:
                self._mount_small_fs()
        else:
            self._lock_file = open(HOST_LOCK, "a")
            try:
                fcntl.flock(self._lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                print("monitor lab: waiting for another lab that uses the host's ports", file=sys.stderr)
                fcntl.flock(self._lock_file, fcntl.LOCK_EX)

    def _start_xvfb(self):
        log = open(self.aux("xvfb.log"), "ab")
        for n in DISPLAYS:
            if _display_busy(n):
                continue
            read_end, write_end = os.pipe()
            # -noreset: by default the server resets when its last client
            # leaves and drops a client that connected meanwhile; a
            # monitor restarted right after a screenshot's client left
            # could not connect to the display.
            proc = self._popen("xvfb", ["Xvfb", ":%d" % n, "-screen", "0", SCREEN_SIZE, "-noreset",
                                        "-nolisten", "tcp", "-displayfd", str(write_end)],
                               pass_fds=(write_end,), stdout=log, stderr=log)
            os.close(write_end)
            # The server writes its display number when it accepts clients;
            # it ends at once when another server took the display first.
            with os.fdopen(read_end) as ready:
                answer = ready.readline().strip() if select.select([ready], [], [], 10)[0] else ""
            if answer == str(n) and proc.poll() is None:
                self.display = ":%d" % n
                log.close()
                return
            self._end(proc, signal.SIGTERM)
            del self._procs["xvfb"]
        log.close()
        raise LabError("no free X display from :%d to :%d" % (DISPLAYS[0], DISPLAYS[-1]))

    def _start_board(self):
        self._commands = self.aux("iosim-commands.txt")
        open(self._commands, "w").close()
        link = self.aux("ttyIO")
        if self._board_origin is None:
            self._board_origin = time.monotonic_ns()
        with open(self.aux("iosim.log"), "ab") as log:
            self._popen("iosim", [self.iosim_bin, "--link", link, "--log", self.aux("iosim-outputs.log"),
                                  "--commands", self._commands, "--clock-origin", str(self._board_origin)],
                        stdout=log, stderr=log)
        self._wait(lambda: os.path.exists(link), DEADLINE, "the simulated board's line %s" % link,
                   watch="iosim")

    def monitor_env(self):
        env = dict(os.environ)
        env.update({"MOLD_RECORD_COMMANDS": "1", "MOLD_SERIAL_DEVICE": self.aux("ttyIO"),
                    "QT_QPA_PLATFORM_PLUGIN_PATH": PANEL_PLUGIN_PATH,
                    # Shared-memory images would need the X server in the
                    # monitor's IPC namespace.
                    "QT_XCB_NO_MIT_SHM": "1"})
        if self.screen == "xvfb":
            env.update({"QT_QPA_PLATFORM": "xcb", "DISPLAY": self.display})
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
            env.pop("DISPLAY", None)
        env.update(self.extra_env)
        return env

    def restart_monitor(self, wait_record=True, before_restart=None):
        """Ends the monitor as stop() does (SIGINT) and starts it again in
        the same folder, with the same board and display; returns when it is
        up as after start(). wait_record=False (a full disk, where the start
        record waits in memory for room): when its window shows.
        before_restart() runs between the end and the start."""
        if not self._started or self._stopped:
            raise LabError("restart_monitor needs a started lab")
        proc = self._procs.pop("monitor")
        self._end(proc, signal.SIGINT, grace=60.0)
        self.monitor_exit = proc.returncode
        if before_restart:
            before_restart()
        self._start_monitor(wait_record)

    def _info_records(self):
        """The "info" rows of RECORD.db; 0 while it is no database (a test
        damaged it for the monitor to replace)."""
        try:
            return len(self.records(type="info"))
        except sqlite3.DatabaseError:
            return 0

    def _start_monitor(self, wait_record=True):
        before = self._info_records()
        blank = self.grab_rgb() if self.screen == "xvfb" else None
        with open(self.aux("monitor-console.log"), "ab") as log:
            # SIGINT ends it as Ctrl-C does, also when this process was
            # started with SIGINT ignored (in the background of a script).
            # --chdir: the folder as seen in the lab's mount namespace.
            self._popen("monitor", self._ns_prefix() + ["env", "--default-signal=INT", "--chdir=" + self.folder,
                                                        self.monitor_bin],
                        cwd=self.folder,
                        env=self.monitor_env(), stdout=log, stderr=log)
        if wait_record or self.screen != "xvfb":
            self._wait(lambda: self._info_records() > before, self.start_timeout,
                       "the monitor's start record in RECORD.db", watch="monitor")
        if self.screen == "xvfb":
            self._wait(self._main_window_shows, 60, "the monitor's main window", watch="monitor")
            # The camera views show live pictures and the clock ticks: the
            # first paint is judged where the lamps are.
            self.settle(FIRST_PAINT_BOX, (FIRST_PAINT_BOX[2], FIRST_PAINT_BOX[3],
                                          _crop(blank, FIRST_PAINT_BOX)), "the monitor's first paint")

    def kill_and_restart(self, before_restart=None, wait_record=True):
        """Kills the monitor with SIGKILL (a crash, a power cut), waits for it
        to end, calls before_restart() (e.g. free_disk) and starts it again in
        the same namespaces and folder; returns when its start record is in
        (wait_record=False, a disk that takes no writes: when its window
        shows)."""
        proc = self._procs.get("monitor")
        if proc is None:
            raise LabError("the monitor was not started")
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
        if before_restart:
            before_restart()
        self._start_monitor(wait_record)

    def _window_shows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid("monitor"))],
                               env=self.x_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return found.returncode == 0 and found.stdout.strip() != ""

    def _main_window_shows(self):
        """True once the monitor shows a window of the screen's size and
        none larger: the main window is up, the splash (a little larger than
        the screen) is gone."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid("monitor"))],
                               env=self.x_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sizes = []
        for window in found.stdout.split() if found.returncode == 0 else []:
            shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.x_env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            size = dict(line.split("=", 1) for line in shape.split() if "=" in line)
            sizes.append((int(size.get("WIDTH", 0)), int(size.get("HEIGHT", 0))))
        return (SCREEN_W, SCREEN_H) in sizes and not any(w > SCREEN_W or h > SCREEN_H for w, h in sizes)

    def wait_until(self, condition, timeout=DEADLINE, what="the condition"):
        """Polls condition() until it holds; raises LabError after timeout
        seconds or when the monitor ends meanwhile."""
        self._wait(condition, timeout, what, watch="monitor" if self._procs.get("monitor") else None)

    def _wait(self, condition, timeout, what, watch=None):
        deadline = time.monotonic() + timeout
        while True:
            if condition():
                return
            if watch and self._procs[watch].poll() is not None:
                # It may have ended right after the look (a wait for its end).
                if condition():
                    return
                raise LabError("%s ended with status %s while waiting for %s%s" % (
                    watch, self._procs[watch].returncode, what, self._log_tail(watch)))
            if time.monotonic() > deadline:
                raise LabError("no %s within %s s%s%s" % (what, timeout, self._timeout_shot(), self._log_tail(watch)))
            time.sleep(0.05)

    def _timeout_shot(self):
        """A screenshot of the screen a wait gave up on, in MOLD_LAB_SHOTS
        when set (else nothing): what the test saw instead."""
        folder = os.environ.get("MOLD_LAB_SHOTS")
        if not folder or self.screen != "xvfb" or not self._procs.get("xvfb"):
            return ""
        file = os.path.join(folder, "timeout-%d-%d.png" % (os.getpid(), int(time.time() * 1000)))
        try:
            self.screenshot(file)
        except (LabError, OSError, subprocess.SubprocessError):
            return ""
        return " (screen: %s)" % file

    def _log_tail(self, name, lines=15):
        file = {"monitor": "monitor-console.log", "iosim": "iosim.log"}.get(name)
        if not file or not self.folder or not os.path.exists(self.aux(file)):
            return ""
        with open(self.aux(file), errors="replace") as f:
            tail = f.readlines()[-lines:]
        return "\n--- %s (last lines) ---\n%s" % (file, "".join(tail))

    def running(self):
        """True while the monitor runs."""
        proc = self._procs.get("monitor")
        return proc is not None and proc.poll() is None

    def pid(self, name):
        """Process id of "monitor", "iosim", "xvfb" or "namespaces" (None: not started)."""
        proc = self._procs.get(name)
        return proc.pid if proc else None

    def pids(self):
        """Every process id the lab started and every descendant of them now."""
        out = []
        for proc in list(self._procs.values()) + self._spawned:
            if proc.poll() is None:
                out.append(proc.pid)
                out.extend(descendants_of(proc.pid))
        return out

    @staticmethod
    def _end(proc, first_signal, grace=5.0):
        """Ends one process: first_signal, then SIGTERM, then SIGKILL."""
        if proc.poll() is not None:
            return
        for sig, wait in ((first_signal, grace), (signal.SIGTERM, 3.0), (signal.SIGKILL, 5.0)):
            try:
                proc.send_signal(sig)
            except ProcessLookupError:
                return
            try:
                proc.wait(timeout=wait)
                return
            except subprocess.TimeoutExpired:
                continue

    def stop(self):
        """Ends everything the lab started (by process id); removes the folder
        unless it is kept. Safe to call more than once."""
        if self._stopped:
            return
        self._stopped = True
        with _live_lock:
            _live_labs.discard(self)
        procs = list(self._procs.items())
        leftovers = {(pid, start_time(pid)) for pid in self.pids()}
        # The monitor first, with SIGINT as Ctrl-C (SIGTERM would leave a
        # crash report in its error log); the others after it.
        order = [p for p in procs if p[0] == "monitor"] + [("spawned", p) for p in self._spawned] + \
                [p for p in procs if p[0] not in ("monitor", "namespaces")][::-1] + \
                [p for p in procs if p[0] == "namespaces"]
        for name, proc in order:
            if name == "namespaces" and self.keep and self._view:
                self._keep_small_fs()
            # The monitor's orderly stop joins its threads; the grace only
            # ends a stop that hangs.
            if name == "monitor":
                self._end(proc, signal.SIGINT, grace=60.0)
            else:
                self._end(proc, signal.SIGTERM)
        for proc in self._spawned:
            for pipe in (proc.stdin, proc.stdout, proc.stderr):
                if pipe:
                    pipe.close()
        self.monitor_exit = self._procs["monitor"].returncode if "monitor" in self._procs else None
        for pid, started in sorted(leftovers):
            if alive(pid) and start_time(pid) == started:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self._lock_file:
            self._lock_file.close()
            self._lock_file = None
        if self._aux and self._aux != self.folder and not self.keep:
            shutil.rmtree(self._aux, ignore_errors=True)
        if self.folder and self._own_folder and not self.keep:
            shutil.rmtree(self.folder, ignore_errors=True)
        elif self.folder and self._started:
            print("monitor lab: folder kept at %s%s" % (
                self.folder, "" if self._aux in (None, self.folder) else " (lab files in %s)" % self._aux),
                file=sys.stderr)

    # ---- inside the namespaces
    def run_in_ns(self, argv, *, wait=True, **kw):
        """Runs argv in the lab's network and IPC namespaces (on the host
        without them). wait=True: subprocess.run(argv, **kw) and its result;
        wait=False: a Popen the lab ends in stop()."""
        argv = self._ns_prefix() + list(argv)
        if wait:
            kw.setdefault("timeout", 60)
            return subprocess.run(argv, **kw)
        proc = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--"] + argv, **kw)
        self._spawned.append(proc)
        return proc

    def http(self, method, port, path="/", body=b"", headers=None, host="127.0.0.1", timeout=DEADLINE):
        """An HTTP request to host:port as seen from inside the lab; body as
        bytes, or a dict/list sent as JSON. Returns (status, headers dict,
        body bytes); raises LabError when nothing answers."""
        headers = dict(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers.setdefault("Content-Type", "application/json")
        script = (
            "import json, sys, http.client\n"
            "q = json.load(sys.stdin)\n"
            "c = http.client.HTTPConnection(q['host'], q['port'], timeout=q['timeout'])\n"
            "c.request(q['method'], q['path'], q['body'].encode('latin-1') or None, q['headers'])\n"
            "r = c.getresponse(); body = r.read()\n"
            "print(json.dumps({'status': r.status, 'headers': dict(r.getheaders()),"
            " 'body': body.decode('latin-1')}))\n")
        request = {"method": method, "host": host, "port": int(port), "path": path, "timeout": timeout,
                   "body": bytes(body).decode("latin-1"), "headers": headers}
        done = self.run_in_ns([sys.executable, "-c", script], input=json.dumps(request),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout + 10)
        if done.returncode != 0:
            raise LabError("%s %s:%s%s failed: %s" % (method, host, port, path, done.stderr.strip()[-300:]))
        answer = json.loads(done.stdout)
        return answer["status"], answer["headers"], answer["body"].encode("latin-1")

    def http_get(self, port, path="/", **kw):
        """http("GET", port, path, ...)."""
        return self.http("GET", port, path, **kw)
