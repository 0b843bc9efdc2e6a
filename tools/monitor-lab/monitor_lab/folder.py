"""The lab's installation folder: its paths, the settings written into it
before the start, and the queries of its files and databases."""

import configparser
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile

from .common import LabError


class FolderMixin:
    """The installation-folder part of Lab."""

    # ---- the folder and its settings
    def path(self, *parts):
        """A path inside the installation folder."""
        self._prepare()
        return os.path.join(self._view or self.folder, *parts)

    def aux(self, *parts):
        """A path of the lab's own files: logs, the board's line and logs
        (the installation folder, or beside it with a small file system)."""
        self._prepare()
        if self._aux is None:
            self._aux = tempfile.mkdtemp(prefix="mold-lab-aux-") if self.small_fs_mb else self.folder
        return os.path.join(self._aux, *parts)

    def _prepare(self):
        if self._prepared:
            return
        if not os.path.isdir(self.stage):
            raise LabError("no staged installation folder at %s: build the project first" % self.stage)
        if self.folder is None:
            self.folder = tempfile.mkdtemp(prefix="mold-lab-")
        shutil.copytree(self.stage, self.folder, symlinks=True, dirs_exist_ok=True)
        os.makedirs(os.path.join(self.folder, "cnt_net", "workspace"), exist_ok=True)
        self._prepared = True
        pending = self._pending
        for name, value in pending["sysparam"].items():
            self.set_sysparam(name, value)
        if pending["config"]:
            self.set_config(**pending["config"])
        if pending["count"]:
            self.set_count(pending["count"])
        if pending["simcamera"] is not None:
            self.set_simcamera(pending["simcamera"])
        if pending["simcamera_control"] is not None:
            self.set_simcamera_control(pending["simcamera_control"])

    def _before_start(self, what):
        if self._started:
            raise LabError("%s is read at start: set it before start()" % what)
        self._prepare()

    def set_sysparam(self, name, value):
        """Sets the "sysparam" row name (a text, or a list of numbers)."""
        self._before_start("sysparam")
        if isinstance(value, (list, tuple)):
            value = " ".join(str(v) for v in value)
        with sqlite3.connect(self.path("PARAM.db")) as db:
            if db.execute("update sysparam set value=? where name=?", (str(value), name)).rowcount == 0:
                db.execute("insert into sysparam(name, value) values(?, ?)", (name, str(value)))
        db.close()

    def set_sysparam_fields(self, name, fields):
        """Changes single fields of a "sysparam" row: {index: value}."""
        values = self.sysparam(name).split()
        for index, value in fields.items():
            if index >= len(values):
                values.extend(["0"] * (index + 1 - len(values)))
            values[index] = str(value)
        self.set_sysparam(name, " ".join(values))

    def set_config(self, **keys):
        """Sets keys of cnt_net/config.json (the others stay)."""
        self._before_start("config.json")
        file = self.path("cnt_net", "config.json")
        data = self.config()
        data.update(keys)
        self._write_atomic(file, json.dumps(data, indent=4, ensure_ascii=False).encode())

    def set_count(self, values):
        """Writes count.ini: {key: int or list of ints} (lists as the monitor writes them)."""
        self._before_start("count.ini")
        lines = ["[General]"]
        for key, value in values.items():
            if isinstance(value, (list, tuple)):
                value = ", ".join(str(v) for v in value)
            lines.append("%s=%s" % (key, value))
        self._write_atomic(self.path("cnt_net", "workspace", "count.ini"),
                           ("\n".join(lines) + "\n").encode())

    def set_simcamera(self, config):
        """Writes Plugins/Cameras/simcamera.json (a dict, or a JSON text)."""
        self._before_start("simcamera.json")
        text = config if isinstance(config, str) else json.dumps(config, indent=4)
        self._write_atomic(self.path("Plugins", "Cameras", "simcamera.json"), text.encode())

    def set_simcamera_control(self, control):
        """Writes the simulated camera's control file in one go (also while running);
        None removes it."""
        file = self.path("Plugins", "Cameras", "simcamera.control.json")
        if control is None:
            if os.path.exists(file):
                os.remove(file)
            return
        self._write_atomic(file, json.dumps(control).encode())

    @staticmethod
    def _write_atomic(file, data):
        os.makedirs(os.path.dirname(file), exist_ok=True)
        tmp = file + ".lab-tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, file)

    # ---- queries
    def file_lines(self, *parts):
        """Lines of a text file in the folder ([] while it is missing)."""
        try:
            with open(self.path(*parts), errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def query(self, name, sql, params=()):
        """Rows of a read-only query on database file `name` of the folder.
        With a small file system the query runs in the lab's mount namespace
        (SQLite turns /proc/<pid>/root paths into the host's)."""
        if not self._view:
            db = sqlite3.connect("file:%s?mode=ro" % self.path(name), uri=True, timeout=5)
            try:
                return db.execute(sql, params).fetchall()
            finally:
                db.close()
        text = sql
        for value in params:
            text = text.replace("?", "'%s'" % str(value).replace("'", "''"), 1)
        done = self.run_in_ns(["sqlite3", "-readonly", "-json", os.path.join(self.folder, name), text],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        if done.returncode != 0:
            raise sqlite3.OperationalError(done.stderr.strip())
        return [tuple(row.values()) for row in json.loads(done.stdout or "[]")]

    def records(self, type=None):
        """Rows (recordtime, recordpassword, remarks, recordtype) of RECORD.db."""
        sql = "select recordtime, recordpassword, remarks, recordtype from RECORD"
        try:
            if type is None:
                return self.query("RECORD.db", sql)
            return self.query("RECORD.db", sql + " where recordtype=?", (type,))
        except sqlite3.OperationalError:
            return []  # not made yet

    def sysparam(self, name):
        """The text of "sysparam" row name ("" when there is none)."""
        rows = self.query("PARAM.db", "select value from sysparam where name=?", (name,))
        return rows[0][0] if rows else ""

    def sysparam_fields(self, name):
        return [int(v) for v in self.sysparam(name).split()]

    def count_values(self):
        """count.ini as {key: int or list of ints}."""
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.path("cnt_net", "workspace", "count.ini"))
        out = {}
        for key, value in (parser["General"].items() if parser.has_section("General") else []):
            items = [v.strip() for v in value.split(",")]
            try:
                numbers = [int(v) for v in items]
            except ValueError:
                out[key] = value
                continue
            out[key] = numbers if len(items) > 1 else numbers[0]
        return out

    def config(self):
        """cnt_net/config.json as a dict ({} when missing)."""
        try:
            with open(self.path("cnt_net", "config.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def command_log(self):
        """Lines of command_runner.log (the commands the monitor asked for)."""
        return self.file_lines("command_runner.log")
