"""The installation folder on a small file system that the test fills up and
frees again.

Small file system (Lab(..., small_fs_mb=N)): as root with namespaces, the lab's
namespace holder also gets a mount namespace of its own; in it a tmpfs of N
MiB is mounted over the installation folder (filled with the prepared folder
first), and the monitor runs in that namespace. The host's mounts are never
touched: the tmpfs goes with the namespace. The lab reaches the files through
/proc/<holder>/root, so path() and every query work as usual; the lab's own
files (its logs, the board's line and logs) stay in a folder on the host.
With keep=True the small file system's content is copied back into the
installation folder before the namespace ends.

With small_fs_type="ext4" the small file system is ext4 on a loop device
(its image file among the lab's own files), mounted errors=remount-ro as on
the panel: fail_disk() makes the kernel meet an error on it, after which it
refuses every write (EROFS), as a card with a medium error does.
power_cut() freezes the monitor (SIGSTOP), copies the image as it stands
(what the disk received, not what only sat in the page cache), kills the
monitor, mounts the copy in place of the file system (its journal replays as
after a power cut) and starts the monitor again on it.
"""

import errno
import os
import shutil
import signal
import subprocess

from .common import DEADLINE, LabError, wait_until

FILLER = "lab-filler.bin"


class FaultsMixin:
    """The small-file-system part of Lab (see the module's text)."""

    # ---- the small file system
    def _mount_small_fs(self):
        """Mounts the tmpfs over the installation folder inside the lab's
        mount namespace, with the prepared folder's content."""
        staging = self.aux("small-fs")
        os.makedirs(staging, exist_ok=True)
        image = ""
        if self.small_fs_type == "ext4":
            image = self.aux("small-fs.img")
            with open(image, "wb") as f:
                f.truncate(self.small_fs_mb << 20)
            made = subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", image], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            if made.returncode != 0:
                raise LabError("the small ext4 file system could not be made: %s" % made.stdout.strip())
            script = ('mount -o loop,errors=remount-ro "$3" "$1" && rmdir "$1/lost+found" && chmod 0755 "$1" '
                      '&& cp -a "$2"/. "$1"/ && mount --move "$1" "$2" && sync -f "$2"')
            self._image = image
        elif self.small_fs_type == "tmpfs":
            script = ('mount -t tmpfs -o size=%dk,mode=0755 lab-small-fs "$1" && cp -a "$2"/. "$1"/ '
                      '&& mount --move "$1" "$2"') % (self.small_fs_mb * 1024)
        else:
            raise LabError("small_fs_type must be 'tmpfs' or 'ext4'")
        done = self.run_in_ns(["sh", "-c", script, "sh", staging, self.folder, image],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise LabError("the small file system could not be made: %s" % done.stdout.strip())
        self._view = "/proc/%d/root%s" % (self._ns_pid, self.folder)

    def _keep_small_fs(self):
        """Copies the small file system's content into the host's folder
        (keep=True), while the namespace still exists."""
        if self._view and os.path.isdir(self._view):
            shutil.copytree(self._view, self.folder, symlinks=True, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns(FILLER))

    def power_cut(self, before_restart=None):
        """A power cut (small_fs_type="ext4"): the monitor frozen, the image
        copied, the monitor killed, the copy mounted (its journal replays)
        and the monitor started again on it; before_restart() runs on the
        replayed file system before the start. Returns when the monitor is
        up. (The installation was synced to the image when it was mounted.)"""
        if self.small_fs_type != "ext4" or not self.small_fs_mb:
            raise LabError("power_cut needs a lab with small_fs_mb and small_fs_type='ext4'")
        proc = self._procs.get("monitor")
        if proc is None or proc.poll() is not None:
            raise LabError("the monitor does not run")
        os.kill(proc.pid, signal.SIGSTOP)
        self._cuts = getattr(self, "_cuts", 0) + 1
        copy = self.aux("small-fs-cut%d.img" % self._cuts)
        try:
            shutil.copyfile(self._image, copy)
        finally:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
        # A command the monitor ran (its child) can hold the folder a little
        # longer than the monitor: the unmount is tried until it has ended.
        def unmounted():
            done = self.run_in_ns(["umount", self.folder],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if done.returncode != 0 and "busy" not in done.stdout:
                raise LabError("the file system could not be unmounted after the cut: %s" % done.stdout.strip())
            return done.returncode == 0
        wait_until(unmounted, DEADLINE, "the file system unmounted after the cut")
        done = self.run_in_ns(["mount", "-o", "loop,errors=remount-ro", copy, self.folder],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise LabError("the image after the cut could not be mounted: %s" % done.stdout.strip())
        os.remove(self._image)
        self._image = copy
        self.kill_and_restart(before_restart)

    def set_read_only(self, read_only=True):
        """Mounts the small tmpfs again read-only (a disk that takes no
        writes), or writable again; its files stay. A tmpfs with files open
        for writing refuses to turn read-only: call it while the monitor is
        not running (kill_and_restart's before_restart)."""
        if self.small_fs_type != "tmpfs" or not self.small_fs_mb:
            raise LabError("set_read_only needs a lab with small_fs_mb and small_fs_type='tmpfs'")
        done = self.run_in_ns(["mount", "-o", "remount,%s" % ("ro" if read_only else "rw"), self.folder],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise LabError("the small file system could not be remounted: %s" % done.stdout.strip())

    def disk_free(self):
        """Free bytes of the installation folder's file system."""
        s = os.statvfs(self.path())
        return s.f_bfree * s.f_frsize

    def fill_disk(self):
        """Fills the installation folder's file system with a filler file
        until it takes no more; returns the bytes then still free."""
        if not self.small_fs_mb:
            raise LabError("fill_disk needs a lab with small_fs_mb (never the host's disk)")
        with open(self.path(FILLER), "ab", buffering=0) as f:
            for size in (1 << 20, 4096, 1):
                block = b"\0" * size
                while True:
                    try:
                        f.write(block)
                    except OSError as error:
                        if error.errno != errno.ENOSPC:
                            raise
                        break
        return self.disk_free()

    def free_disk(self, nbytes=None):
        """Removes the filler file (or, with nbytes, cuts that many bytes off
        its end); returns the bytes free then."""
        try:
            if nbytes is None:
                os.remove(self.path(FILLER))
            else:
                size = os.path.getsize(self.path(FILLER))
                os.truncate(self.path(FILLER), max(0, size - nbytes))
        except FileNotFoundError:
            pass
        return self.disk_free()

    def fail_disk(self):
        """Makes the kernel meet an error on the small ext4 file system: it
        turns read-only at once (errors=remount-ro), open files and all."""
        if self.small_fs_type != "ext4":
            raise LabError("fail_disk needs a lab with small_fs_type='ext4'")
        done = self.run_in_ns(["findmnt", "-n", "-o", "SOURCE", "--target", self.folder],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        device = os.path.basename(done.stdout.strip())
        if done.returncode != 0 or not device.startswith("loop"):
            raise LabError("no loop device under the installation folder: %s" % done.stdout.strip())
        with open("/sys/fs/ext4/%s/trigger_fs_error" % device, "w") as f:
            f.write("1")
