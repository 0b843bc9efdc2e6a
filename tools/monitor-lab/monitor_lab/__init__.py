"""The monitor lab: the real mold_monitor in a temporary installation folder,
driven as a person drives the panel.

A lab copies the build's staged installation folder (build/stage) to a new
temporary folder, applies the settings it was given ("sysparam" rows of
PARAM.db, cnt_net/config.json keys, cnt_net/workspace/count.ini, the
simulated camera's simcamera.json and simcamera.control.json), starts the
simulated IO board (mold_iosim) and the monitor with the recording command
runner (MOLD_RECORD_COMMANDS=1) on a private Xvfb (1920x1080x24, displays
:160 to :199) or offscreen, and waits until the start record is in RECORD.db
and the window is on the screen.

Isolation: as root with a working `unshare`, the monitor runs in network and
IPC namespaces of its own with the loopback interface up, so fixed ports
(10100, 10431, 502) and shared-memory keys never collide with another lab or
with anything on the machine (`lab.isolation == "namespaces"`). Otherwise
(`"host-lock"`) a lab holds an exclusive lock file for its whole run, so labs
that cannot be isolated run one after another, and CTest tests that share the
host's ports with other tests carry a RESOURCE_LOCK.

Everything a lab starts is ended by process id in stop(): also when the test
fails (context manager), when the program ends (atexit), on SIGINT, SIGTERM
and SIGHUP, and, through the parent-death signal, when the test process is
killed. A lab ends its processes when the thread that started them ends:
start and stop a lab in the same thread.

Library use (tests put tools/monitor-lab on sys.path):

    from monitor_lab import Lab
    with Lab("build", sysparam={"system1": "0 1 0 0 0 0 0 100 0"},
             count={"list_allnum": [0] * 8}, keep=False) as lab:
        lab.start()                          # board, display, monitor; start record
        lab.tap(1800, 500)                   # also long_press, drag, double_tap
        lab.type_digits("250")               # on the visible keypad, then Confirm;
                                             # numpad_digits(): its keys as shown
        lab.screenshot("shot.png")           # and lab.crop("shot.png", (x, y, w, h), "part.png")
        t = lab.pulse_input(0, 300)          # board time (s) of the rise; also
                                             # set_input(ch, on), set_inputs(bits),
                                             # board_command(line) (e.g. "seq 1 10 0 15 1":
                                             # a contact that bounces), input_words(),
                                             # await_polls(n) (the monitor's activity),
                                             # shown_words() (what the board applied)
        word = lab.wait_output(lambda w: w & 1, since=t)
        lab.output_words(since=t)            # [Word(t, word, clock), ...]
        lab.records(type="info")             # rows of RECORD.db
        lab.sysparam("system1")              # a row read back; also count_values(),
                                             # config(), command_log(), file_lines(path)
        lab.stop_board(); lab.start_board()  # its device removed and brought back
                                             # at the same path (board_time() in s)
        lab.http_get(10100, "/")             # inside the lab's namespaces; also
        lab.http("POST", 10100, "/x", {"k": 1})  # (status, headers, body)
        lab.run_in_ns(["ss", "-ltn"])
        lab.wait_until(lambda: lab.find_keypad() is None, DEADLINE, "the keypad to close")
                                             # monitor_lab.wait_until(cond, timeout, what):
                                             # the same wait where there is no lab
        lab.grab_rgb((x, y, w, h))           # raw pixels; pixel(x, y); x_env() for X clients
        lab.stop()                           # the folder stays when keep=True
    lab.monitor_exit                         # 130: it stopped in order on the lab's SIGINT
                                             # (128 + signal; 0 when it quit by itself)

Lab(..., small_fs_mb=40) puts the installation folder on a 40 MiB tmpfs in a
mount namespace of the lab's own (root and namespaces only; the host's mounts
are never touched): lab.fill_disk() fills it, lab.free_disk() frees it again,
lab.disk_free() tells the free bytes. The lab's own files (logs, the board's
line) then lie in a folder beside it, lab.aux(). lab.restart_monitor() ends
the monitor with SIGINT and starts it again with the same folder, board and
display (wait_record=False on a full disk: up when its window shows).

A CTest test in Python that uses the lab is registered with mold_lab_test()
(cmake/MoldCommon.cmake): it gets the build folder as first argument, its
screenshot folder in MOLD_LAB_SHOTS, and the fixed ports' resource locks where
namespaces cannot be made.

Settings may also be changed before start() by set_sysparam(),
set_sysparam_fields(), set_config(), set_count(), set_simcamera() and at any
time by set_simcamera_control().

Command line (python3 tools/monitor-lab/monitor_lab --help): "up" starts a
lab and keeps it running until Ctrl-C; "shot" starts one, taps, takes a
screenshot and stops it.

Parts: lab.py (folder, settings, processes, queries, namespaces), board.py
(the simulated board), faults.py (the small file system), screen.py (touch,
keypads, pictures), common.py, __main__.py (command line).

Environment: MOLD_LAB_KEEP=1 keeps every lab's folder; MOLD_LAB_ISOLATE=0
turns the namespaces off.
"""

from .common import (DEADLINE, SCREEN_H, SCREEN_W, LabError, Word, one_line, operator_text,  # noqa: F401
                     record_text, wait_until)
from .lab import Lab, alive, children_of, descendants_of, namespaces_work  # noqa: F401
from .screen import KEYPAD_BORDER, LETTERPAD, MESSAGE_BOX, NUMPAD, find_keypad, glyph_signature, match_digits  # noqa: F401
