#!/usr/bin/env python3
"""The USB mirror on the real monitor, with a stick of the lab's own: a 16 MiB
tmpfs mounted as /dev/sdb1 on /mnt in the lab's mount namespace, and a udev
database and /dev/disk of the lab's own (MOLD_DISK_ROOT, honoured only with
recorded commands) that list it as a USB partition with UUID 1234-ABCD. The
watcher's mount command is only recorded; the stick is mounted already.

A stick whose folder of today is a link into the panel's own folder, with
the stick full: nothing in the panel's folder is removed or written, the
panel tells the link once (a box and an operation record), and the stick's
own pictures stay.

The link gone, the stick full of an earlier day's pictures: the new
pictures find room, the earlier day gives its oldest OK pictures, about the
room the new ones take, and keeps its NG pictures.

Then full of today's pictures: scores of pictures removed over several
cycles, a log line about the removals at most once a minute.

A stick full of yesterday's NG pictures, which OK pictures may not remove:
12 cycles put no picture on it, and the panel tells it once (a box and a
record); room made on the stick, the next cycle's pictures reach it, a
record tells it and the box goes. The same with another stick put in its
place: its OK pictures end the box, with one record.

Usage: test_usb_mirror_lab.py BUILD_DIR [LANGUAGE] [unittest arguments]
LANGUAGE: 0 simplified Chinese, 1 English (default), 2, 3.
Screenshots go to $MOLD_LAB_SHOTS (default BUILD_DIR/lab-shots).
"""
import datetime
import glob
import os
import re
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

import monitor_lab  # noqa: E402
from monitor_lab import Lab, one_line, operator_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LANGUAGE = int(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 1
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

CLAMP = 1
IDLE = 0xF0
DEADLINE = 60
LINK_TEXT = 1748
KEEPS_NG_TEXT, TAKES_OK_AGAIN_TEXT = 1885, 1886
STICK_OUT_TEXT = 1841
UUID = "1234-ABCD"
# The lab's sticks: UUID, device and udev database entry.
STICKS = [(UUID, "/dev/sdb1", "b8:17"), ("5678-EF01", "/dev/sdc1", "b8:33")]
KIB, MIB = 1 << 10, 1 << 20
# system10: the in and out names (8 + 8), days, lost-disk alarm, storing on the disk.
DAYS, LOST_DISK_ALARM, USE_DISK = 16, 17, 18


def shot(lab, name):
    os.makedirs(SHOTS, exist_ok=True)
    return lab.screenshot(os.path.join(SHOTS, "%s-%d.png" % (name, LANGUAGE)))


def tree(folder):
    """{relative path: bytes, or the link's target} of a folder (links not followed)."""
    out = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            full = os.path.join(top, name)
            rel = os.path.relpath(full, folder)
            if os.path.islink(full):
                out[rel] = "link to " + os.readlink(full)
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    out[rel] = f.read()
    return out


def write_until_full(folder, prefix, chunk, mtime_from, limit=None):
    """Files <prefix><n>.jpg of `chunk` bytes, a second younger each, until
    the stick takes no more (or `limit` bytes); their names, oldest first."""
    os.makedirs(folder, exist_ok=True)
    names, total, n = [], 0, 0
    block = b"\xff" * chunk
    while limit is None or total < limit:
        name = "%s%03d.jpg" % (prefix, n)
        path = os.path.join(folder, name)
        try:
            with open(path, "wb", buffering=0) as f:
                if f.write(block) != chunk:
                    raise OSError("short write")
        except OSError:
            if os.path.exists(path):
                os.remove(path)
            break
        os.utime(path, (mtime_from + n, mtime_from + n))
        names.append(name)
        total += chunk
        n += 1
    return names


def fill(stick):
    """The stick filled to its last byte by a file of its own."""
    with open(os.path.join(stick, "filler.bin"), "ab", buffering=0) as f:
        for size in (64 * KIB, 1):
            while True:
                try:
                    f.write(b"x" * size)
                except OSError:
                    break


def mirror_lines(lab):
    """The monitor's log lines about pictures removed for room."""
    lines = []
    for file in sorted(glob.glob(lab.path("cnt_net", "workspace", "log", "LOG_*"))):
        with open(file, errors="replace") as f:
            lines += [line for line in f if re.search(r"little room left on the disk, \d+ of the oldest pictures", line)]
    return lines


def plug_in(lab, disks, stick=STICKS[0]):
    """A stick of the lab's (mounted on /mnt already) listed by the lab's udev
    database; returns once the disk watcher mounted it."""
    uuid, device, node = stick
    mounted = lambda: sum("mount %s /mnt" % device in line for line in lab.command_log())  # noqa: E731
    before = mounted()
    os.makedirs(os.path.join(disks, "run", "udev", "data"), exist_ok=True)
    os.makedirs(os.path.join(disks, "dev", "disk", "by-uuid"), exist_ok=True)
    os.symlink(device, os.path.join(disks, "dev", "disk", "by-uuid", uuid))
    with open(os.path.join(disks, "run", "udev", "data", node), "w") as f:
        f.write("S:disk/by-uuid/%s\nE:ID_BUS=usb\nE:ID_FS_TYPE=vfat\n" % uuid)
    lab.wait_until(lambda: mounted() > before, DEADLINE, "the watcher's mount of the stick")


def pull_out(lab, disks, stick=STICKS[0]):
    """The stick gone from the lab's udev database and from /mnt; returns
    once the panel recorded it."""
    uuid, _, node = stick
    pulled = one_line(operator_text(STICK_OUT_TEXT, LANGUAGE))
    before = [r[2] for r in lab.records()].count(pulled)
    os.remove(os.path.join(disks, "run", "udev", "data", node))
    os.remove(os.path.join(disks, "dev", "disk", "by-uuid", uuid))
    lab.wait_until(lambda: [r[2] for r in lab.records()].count(pulled) > before, DEADLINE,
                   "the record of the stick pulled out")
    lab.run_in_ns(["umount", "/mnt"], check=True)


def mirror_lab():
    """A lab that mirrors onto the stick, in the language under test."""
    return Lab(BUILD, small_fs_mb=64, sysparam={"trigInDelay": [2, 3, 2, 2, 2, 2, 2, 2]})


def set_up(lab):
    """The mirror's settings and the lab's own disk database (its folder)."""
    lab.set_sysparam_fields("system7", {6: 0})
    lab.set_sysparam_fields("system2", {12: LANGUAGE})
    lab.set_sysparam_fields("system10", {DAYS: 31, LOST_DISK_ALARM: 0, USE_DISK: 1})
    disks = lab.aux("disks")
    lab.extra_env["MOLD_DISK_ROOT"] = disks
    return disks


@unittest.skipUnless(monitor_lab.namespaces_work(), "needs root and namespaces (a stick of the lab's own)")
class UsbMirrorLab(unittest.TestCase):
    def cycle(self, lab):
        """One Standard cycle (mold open until the clamp is cut): cut, then released."""
        rise, cut = lab.hold_input_until(0, lambda w: w & CLAMP, timeout=DEADLINE)
        lab.wait_output(lambda w: not w & CLAMP, since=cut.t, timeout=DEADLINE)
        return rise

    def local_pictures(self, lab):
        return sorted(glob.glob(lab.path("alarmimage", "**", "*.jpg"), recursive=True))

    def test_a_linked_folder_an_earlier_day_and_a_stick_full_of_today(self):
        lab = mirror_lab()
        with lab:
            disks = set_up(lab)
            lab.start()
            lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)

            # The panel's own files, where the stick's link leads.
            keep = lab.path("keep")
            for rel, data in (("camera1/detect1/OK/r0.jpg", b"result 0"), ("camera1/detect1/NG/r1.jpg", b"result 1"),
                              ("photos/holiday.jpg", b"holiday")):
                os.makedirs(os.path.dirname(os.path.join(keep, rel)), exist_ok=True)
                with open(os.path.join(keep, rel), "wb") as f:
                    f.write(data)
            kept = tree(keep)

            # The stick: its folder of today links into the panel's folder,
            # an earlier day of its own, and no room left.
            lab.run_in_ns(["mount", "-t", "tmpfs", "-o", "size=16m", "/dev/sdb1", "/mnt"], check=True)
            stick = "/proc/%d/root/mnt" % lab._ns_pid
            monitor = os.path.join(stick, "monitor_" + UUID)
            today = datetime.date.today().strftime("%Y%m%d")
            mine = write_until_full(os.path.join(monitor, "20200101", "camera1", "detect1", "OK"), "mine", 256 * KIB,
                                    1577836800, limit=MIB)
            os.symlink(os.path.join(lab.folder, "keep"), os.path.join(monitor, today))
            fill(stick)

            plug_in(lab, disks)

            # Cycles: the link is told once, nothing goes through it.
            before = lab.records()
            folder = "monitor_%s/%s" % (UUID, today)
            told = one_line(operator_text(LINK_TEXT, LANGUAGE).replace("%1", folder))
            for _ in range(3):
                self.cycle(lab)
            lab.wait_until(lambda: any(r[2] == told for r in lab.records()), DEADLINE, "the record of the link")
            lab.wait_until(lambda: lab.message_box_shown(), DEADLINE, "the box that tells the link")
            shot(lab, "usb-link")
            self.assertTrue(self.local_pictures(lab), "the cycles saved no picture to mirror")
            for _ in range(2):
                self.cycle(lab)
            # The link taken away, room for one more cycle: its pictures reach
            # the stick, so the mirror has dealt with all before them.
            os.remove(os.path.join(monitor, today))
            os.remove(os.path.join(stick, "filler.bin"))
            self.cycle(lab)
            lab.wait_until(lambda: glob.glob(os.path.join(monitor, today, "**", "*.jpg"), recursive=True), DEADLINE,
                           "a picture on the stick")
            self.assertEqual(tree(keep), kept, "the panel's folder was changed through the stick's link")
            new = [r for r in lab.records() if r not in before]
            self.assertEqual([r[2] for r in new].count(told), 1, "told once a stick: %s" % new)
            # Nothing of the stick's own went for pictures that went nowhere.
            self.assertEqual(sorted(os.listdir(os.path.join(monitor, "20200101", "camera1", "detect1", "OK"))), mine)

            # The stick full of an earlier day, its NG pictures the oldest:
            # its oldest OK pictures go, about the room the new pictures
            # take, and its NG pictures stay while OK ones are left.
            lines_before = len(mirror_lines(lab))
            since = time.monotonic()
            today_pictures = lambda: glob.glob(os.path.join(monitor, today, "**", "*.jpg"), recursive=True)  # noqa: E731
            taken_before = sum(os.path.getsize(p) for p in today_pictures())
            count_before = len(today_pictures())
            old_ng = os.path.join(monitor, "20200102", "camera1", "detect1", "NG")
            old = os.path.join(monitor, "20200102", "camera1", "detect1", "OK")
            ng_names = write_until_full(old_ng, "ng", 256 * KIB, 1577923200, limit=2 * MIB)
            names = write_until_full(old, "old", 256 * KIB, 1577923200 + len(ng_names))
            fill(stick)
            for _ in range(3):
                self.cycle(lab)
            pictures_today = len(today_pictures())
            lab.wait_until(lambda: len(today_pictures()) > pictures_today, DEADLINE,
                           "the next cycle's picture on the stick")
            oldest = os.path.join(monitor, "20200101", "camera1", "detect1", "OK")
            mine_left = sorted(os.listdir(oldest)) if os.path.exists(oldest) else []
            left = sorted(os.listdir(old))
            self.assertTrue(left, "the whole earlier day went at once")
            if mine_left:
                self.assertEqual(left, names, "a picture of a younger day went first")
            self.assertEqual(mine_left, mine[len(mine) - len(mine_left):], "a younger picture went before an older one")
            self.assertEqual(left, names[len(names) - len(left):], "a younger picture went before an older one")
            self.assertEqual(sorted(os.listdir(old_ng)), ng_names, "an NG picture went while OK ones were left")
            # Each new picture is owed its bytes and a small slack (64 KiB
            # here); whole old pictures go, so each may take up to one more.
            new_pictures = today_pictures()
            taken = sum(os.path.getsize(p) for p in new_pictures) - taken_before
            removed = (len(names) - len(left) + len(mine) - len(mine_left)) * 256 * KIB
            print("%d KiB of the earlier day removed for %d KiB of new pictures" % (removed // KIB, taken // KIB))
            self.assertLessEqual(removed, taken + (len(new_pictures) - count_before + 4) * (64 + 256) * KIB,
                                 "far more went than the room needed")

            # Full of today's pictures: scores removed, one log line.
            os.remove(os.path.join(stick, "filler.bin"))
            for day in ("20200101", "20200102"):
                shutil.rmtree(os.path.join(monitor, day), ignore_errors=True)
            write_until_full(os.path.join(monitor, today, "camera1", "detect1", "OK"), "early", 32 * KIB,
                             int(datetime.datetime.combine(datetime.date.today(), datetime.time()).timestamp()))
            early = lambda: len(glob.glob(os.path.join(monitor, today, "**", "early*.jpg"), recursive=True))  # noqa: E731
            at_start = early()
            for _ in range(6):
                self.cycle(lab)
            lab.wait_until(lambda: early() < at_start - 5, DEADLINE, "early pictures removed")
            # Removals of the earlier day and of today: a line at most a
            # minute, each with its count.
            lines = mirror_lines(lab)[lines_before:]
            minutes = (time.monotonic() - since) / 60
            self.assertGreaterEqual(len(lines), 1)
            self.assertLessEqual(len(lines), 1 + int(minutes), "".join(lines))
            for line in lines:
                self.assertRegex(line, r"\b[1-9]\d* of the oldest pictures removed \(\d+ of them NG\)")
            print("%d early pictures removed; logged in %d line(s) over %.1f min: %s"
                  % (at_start - early(), len(lines), minutes, "".join(lines).strip()))

    def stick_full_of_ng(self, lab):
        """Starts the lab with its first stick full of yesterday's NG pictures
        plugged in, runs 12 cycles and checks what the panel tells; returns
        the stick, today's name, the NG pictures' folder and names, the
        texts told and a function giving the records' texts."""
        disks = set_up(lab)
        lab.start()
        lab.wait_output(lambda w: w == IDLE, timeout=DEADLINE)
        lab.run_in_ns(["mount", "-t", "tmpfs", "-o", "size=16m", "/dev/sdb1", "/mnt"], check=True)
        stick = "/proc/%d/root/mnt" % lab._ns_pid
        monitor = os.path.join(stick, "monitor_" + UUID)
        today = datetime.date.today().strftime("%Y%m%d")
        yesterday = datetime.date.today() - datetime.timedelta(days=1)
        old_ng = os.path.join(monitor, yesterday.strftime("%Y%m%d"), "camera1", "detect1", "NG")
        start = int(datetime.datetime.combine(yesterday, datetime.time(8)).timestamp())
        ng = write_until_full(old_ng, "ng", 24 * KIB, start)
        fill(stick)
        self.assertGreaterEqual(len(ng), 600)
        plug_in(lab, disks)

        told = one_line(operator_text(KEEPS_NG_TEXT, LANGUAGE))
        again = one_line(operator_text(TAKES_OK_AGAIN_TEXT, LANGUAGE))
        remarks = lambda: [r[2] for r in lab.records()]  # noqa: E731
        for _ in range(12):
            self.cycle(lab)
        lab.wait_until(lambda: told in remarks(), DEADLINE, "the record of the stick full of NG pictures")
        lab.wait_until(lab.message_box_shown, DEADLINE, "the box that tells it")
        self.assertTrue(self.local_pictures(lab), "the cycles saved no picture to mirror")
        self.assertEqual(glob.glob(os.path.join(monitor, today, "**", "*.jpg"), recursive=True), [],
                         "a picture of today reached the stick full of NG pictures")
        self.assertEqual(sorted(os.listdir(old_ng)), ng, "an NG picture went for an OK one")
        return disks, stick, today, old_ng, ng, told, again, remarks

    def test_a_stick_full_of_yesterdays_ng_pictures(self):
        lab = mirror_lab()
        with lab:
            _, stick, today, old_ng, ng, told, again, remarks = self.stick_full_of_ng(lab)
            shot(lab, "usb-keeps-ng")
            on_stick = lambda: glob.glob(os.path.join(stick, "monitor_" + UUID, today, "**", "*.jpg"),  # noqa: E731
                                         recursive=True)

            # Room made on the stick: the next cycle's pictures reach it.
            os.remove(os.path.join(stick, "filler.bin"))
            for name in ng[:100]:
                os.remove(os.path.join(old_ng, name))
            self.cycle(lab)
            lab.wait_until(on_stick, DEADLINE, "a picture on the stick")
            lab.wait_until(lambda: again in remarks(), DEADLINE, "the record of OK pictures on the stick again")
            lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
            shot(lab, "usb-keeps-ng-over")
            self.assertEqual((remarks().count(told), remarks().count(again)), (1, 1), "told once, and once again")

    def test_a_second_stick_after_one_full_of_ng_pictures(self):
        lab = mirror_lab()
        with lab:
            disks, stick, today, _, _, told, again, remarks = self.stick_full_of_ng(lab)

            # The operator puts another stick in its place: the next cycle's
            # pictures reach it, a record tells it once and the box goes.
            pull_out(lab, disks)
            lab.run_in_ns(["mount", "-t", "tmpfs", "-o", "size=16m", STICKS[1][1], "/mnt"], check=True)
            plug_in(lab, disks, STICKS[1])
            on_second = lambda: glob.glob(  # noqa: E731
                os.path.join(stick, "monitor_" + STICKS[1][0], today, "**", "OK", "*.jpg"), recursive=True)
            self.cycle(lab)
            lab.wait_until(on_second, DEADLINE, "an OK picture on the second stick")
            lab.wait_until(lambda: again in remarks(), DEADLINE, "the record of OK pictures on a stick again")
            lab.wait_until(lambda: not lab.message_box_shown(), DEADLINE, "the box to go")
            shot(lab, "usb-keeps-ng-second-stick")
            for _ in range(2):
                self.cycle(lab)
            lab.wait_until(lambda: len(on_second()) >= 3, DEADLINE, "the later cycles' OK pictures on it")
            self.assertEqual((remarks().count(told), remarks().count(again)), (1, 1), "told once, and once again")
            self.assertFalse(lab.message_box_shown())

if __name__ == "__main__":
    unittest.main()
