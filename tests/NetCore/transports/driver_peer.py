"""Runs a transport driver (tools/udpreactor-driver, tools/websocket-driver)
as a child process and talks to it: commands as JSON lines on its stdin,
events as JSON lines from its stdout, Qt log lines collected from stderr."""

import asyncio
import json
import os

# Upper bound for anything that should happen "at once" on loopback; only
# reached when something is broken, so it can be generous.
EVENT_TIMEOUT = 10.0


class Driver:
    def __init__(self, proc):
        self.proc = proc
        self.backlog = []
        self.stderr = bytearray()
        self._stderr_task = asyncio.get_running_loop().create_task(self._pump_stderr())

    @classmethod
    async def start(cls, path, *args):
        proc = await asyncio.create_subprocess_exec(
            path, *[str(a) for a in args],
            stdin=asyncio.subprocess.PIPE,
            stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.PIPE,
            limit=16 * 1024 * 1024)
        return cls(proc)

    async def _pump_stderr(self):
        while True:
            chunk = await self.proc.stderr.read(65536)
            if not chunk:
                return
            self.stderr.extend(chunk)

    def log_text(self):
        return self.stderr.decode("utf-8", "replace")

    async def wait_log(self, text, timeout=EVENT_TIMEOUT):
        """Waits until text appears in the driver's log."""
        loop = asyncio.get_running_loop()
        end = loop.time() + timeout
        while text not in self.log_text():
            if loop.time() > end:
                raise AssertionError("log line %r not seen; log:\n%s" % (text, self.log_text()))
            await asyncio.sleep(0.02)

    async def send(self, obj):
        self.proc.stdin.write((json.dumps(obj) + "\n").encode())
        await self.proc.stdin.drain()

    async def _read(self, timeout):
        line = await asyncio.wait_for(self.proc.stdout.readline(), timeout)
        if not line:
            raise AssertionError("driver ended; log:\n" + self.log_text())
        return json.loads(line)

    async def event(self, kind=None, timeout=EVENT_TIMEOUT):
        """Next event (of the given kind; others are kept for later)."""
        for i, e in enumerate(self.backlog):
            if kind is None or e["event"] == kind:
                return self.backlog.pop(i)
        while True:
            e = await self._read(timeout)
            if kind is None or e["event"] == kind:
                return e
            self.backlog.append(e)

    async def ask(self, obj, kind):
        await self.send(obj)
        return await self.event(kind)

    async def close(self):
        if self.proc.returncode is None:
            try:
                self.proc.stdin.close()
            except Exception:
                pass
            try:
                await asyncio.wait_for(self.proc.wait(), EVENT_TIMEOUT)
            except asyncio.TimeoutError:
                self.proc.kill()
                await self.proc.wait()
        await self._stderr_task
        return self.proc.returncode


async def poll(fn, want, timeout=EVENT_TIMEOUT, interval=0.02):
    """Calls the coroutine fn until it gives want; returns the elapsed time."""
    loop = asyncio.get_running_loop()
    start = loop.time()
    last = None
    while loop.time() - start < timeout:
        last = await fn()
        if last == want:
            return loop.time() - start
        await asyncio.sleep(interval)
    raise AssertionError("waited %.1f s for %r, last %r" % (timeout, want, last))


def driver_path(env_name):
    path = os.environ.get(env_name, "")
    if not path or not os.path.exists(path):
        raise SystemExit("set %s to the driver executable" % env_name)
    return path
