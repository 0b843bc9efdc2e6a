#!/usr/bin/env python3
"""The example server (tools/httpexample) against slow, greedy and malformed
peers, with raw sockets on loopback only (127.0.0.1 and 127.0.0.2, and
127.0.1.x as further peer addresses).

The server runs with short deadlines here (1 s instead of 10 s) so the suite
takes seconds; MOLD_NET_REAL_DEFAULTS=1 adds one run with the real defaults
(about 25 s). MOLD_NET_SEQUENTIAL sets the number of back-to-back requests of
the sequential-client check (default 100000).
"""
import http.client
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "monitor-lab"))
from monitor_lab.common import DEADLINE, wait_until  # noqa: E402

SERVER = os.environ.get("MOLD_HTTPEXAMPLE", "")
MiB = 1024 * 1024


class Server:
    """One example server on 127.0.0.1 with a port the system picks."""

    def __init__(self, *args, mode=4):
        self.proc = subprocess.Popen(
            [SERVER, "--address", "127.0.0.1", "--port", "0", "--mode", str(mode), "--quiet", *args],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        m = re.search(r"listening on port (\d+)", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("server did not start: " + line)
        self.port = int(m.group(1))

    def rss_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def close(self):
        self.proc.kill()
        self.proc.wait(10)
        self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def connect(port, source="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def get(path, agent="t"):
    return ("GET %s HTTP/1.1\r\nUser-Agent: %s\r\n\r\n" % (path, agent)).encode()


class Reader:
    """Reads replies (status, headers, body) off one connection."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.closed = False

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0 or self.closed:
            return False
        r, _, _ = select.select([self.sock], [], [], left)
        if not r:
            return False
        try:
            data = self.sock.recv(1 << 16)
        except (ConnectionResetError, BrokenPipeError):
            data = b""
        if not data:
            self.closed = True
            return False
        self.buf += data
        return True

    def reply(self, timeout=3.0):
        """The next reply, or None when the connection closed or time ran out."""
        deadline = time.monotonic() + timeout
        while b"\r\n\r\n" not in self.buf:
            if not self._fill(deadline):
                return None
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(":")
            headers[k.strip().lower()] = v.strip()
        n = int(headers.get("content-length", "0"))
        while len(self.buf) < n:
            if not self._fill(deadline):
                return None
        body, self.buf = self.buf[:n], self.buf[n:]
        return int(lines[0].split()[1]), headers, body

    def wait_closed(self, timeout=3.0):
        deadline = time.monotonic() + timeout
        while not self.closed:
            if not self._fill(deadline) and not self.closed and time.monotonic() >= deadline:
                return False
        return True


def is_closed(sock):
    """True when the server has closed or reset the connection (no wait)."""
    r, _, _ = select.select([sock], [], [], 0)
    if not r:
        return False
    try:
        return sock.recv(1, socket.MSG_PEEK) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True


def prompt_request(port, source="127.0.0.2", timeout=10.0):
    """Seconds a fresh client from source needs for one /hello, or None."""
    t0 = time.monotonic()
    try:
        s = connect(port, source)
    except OSError:
        return None
    try:
        s.sendall(get("/hello", "prompt"))
        r = Reader(s).reply(timeout)
    finally:
        s.close()
    took = time.monotonic() - t0
    return took if r and r[0] == 200 and took <= timeout else None


@unittest.skipUnless(os.access(SERVER, os.X_OK), "MOLD_HTTPEXAMPLE not set to the example server")
class Deadlines(unittest.TestCase):
    def trickle(self, port, first, piece, every, until):
        """Sends first, then piece every `every` s until a reply, a close or
        `until` s; gives (reply or None, seconds until it came)."""
        s = connect(port)
        rd = Reader(s)
        t0 = time.monotonic()
        s.sendall(first)
        reply = None
        while time.monotonic() - t0 < until:
            reply = rd.reply(every)
            if reply or rd.closed:
                break
            try:
                s.sendall(piece)
            except (ConnectionResetError, BrokenPipeError):
                break
        took = time.monotonic() - t0
        closed = rd.wait_closed(2.0) if reply and reply[0] != 200 else rd.closed
        s.close()
        return reply, took, closed

    def test_slow_requests_are_cut_and_prompt_ones_are_not(self):
        args = ["--header-deadline-ms", "1000", "--min-body-rate", "1024", "--body-rate-window-ms", "1000",
                "--idle-ms", "1500"]
        post = b"POST /echo HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
        # name, first bytes, piece, interval, give up after, expected status
        # (None: closed without reply), earliest and latest second of the end.
        cases = [
            ("header one byte per 0.1 s", b"GET /hello HTTP/1.1\r\nX-Slow: ", b"a", 0.1, 5, 408, 1.0, 2.4),
            ("body at 500 B/s", post % 100000, b"b" * 100, 0.2, 5, 408, 1.0, 2.6),
            ("body at 4 KB/s", post % 6000, b"c" * 1000, 0.25, 5, 200, 1.2, 2.5),
            ("idle keep-alive", b"", b"", 0.5, 5, None, 1.5, 3.0),
        ]
        with Server(*args) as srv:
            for name, first, piece, every, until, status, earliest, latest in cases:
                with self.subTest(name):
                    reply, took, closed = self.trickle(srv.port, first, piece, every, until)
                    self.assertEqual(reply[0] if reply else None, status)
                    self.assertGreaterEqual(took, earliest)
                    self.assertLessEqual(took, latest)
                    if status == 408:
                        self.assertEqual(json.loads(reply[2])["code"], -1)
                    if status != 200:
                        self.assertTrue(closed, "connection left open")

    @unittest.skipUnless(os.environ.get("MOLD_NET_REAL_DEFAULTS") == "1", "MOLD_NET_REAL_DEFAULTS=1 not set")
    def test_real_default_deadlines(self):
        with Server() as srv:
            reply, took, closed = self.trickle(srv.port, b"GET /hello HTTP/1.1\r\nX-Slow: ", b"a", 1.0, 20)
            self.assertEqual(reply[0] if reply else None, 408)
            self.assertTrue(10.0 <= took <= 12.5 and closed, took)
            post = b"POST /echo HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n"
            reply, took, closed = self.trickle(srv.port, post, b"x" * 500, 1.0, 30)
            self.assertEqual(reply[0] if reply else None, 408)
            self.assertTrue(10.0 <= took <= 12.5 and closed, took)


@unittest.skipUnless(os.access(SERVER, os.X_OK), "MOLD_HTTPEXAMPLE not set to the example server")
class Admission(unittest.TestCase):
    def slow_peers(self, port, sources, per_source):
        socks = []
        for src in sources:
            for _ in range(per_source):
                try:
                    s = connect(port, src)
                    s.sendall(b"G")
                    socks.append(s)
                except OSError:
                    pass
        return socks

    def keep_trickling_and_time_prompt_clients(self, port, socks, seconds):
        """Slow peers send one byte each round; a prompt client from
        127.0.0.2 asks /hello every round. Gives the worst time it took."""
        worst = 0.0
        t0 = time.monotonic()
        while time.monotonic() - t0 < seconds:
            for s in socks:
                try:
                    s.send(b"E")
                except OSError:
                    pass
            took = prompt_request(port)
            # A client starved by the slow peers would wait for their 30 s
            # header deadline.
            self.assertIsNotNone(took, "prompt client not served within 10 s")
            worst = max(worst, took)
            time.sleep(0.2)
        return worst

    def test_one_address_holds_at_most_its_share(self):
        with Server("--header-deadline-ms", "30000") as srv:
            socks = self.slow_peers(srv.port, ["127.0.0.1"], 300)
            try:
                wait_until(lambda: sum(not is_closed(s) for s in socks) <= 16, DEADLINE,
                           "the peers beyond the address's share closed")
                open_ones = [s for s in socks if not is_closed(s)]
                self.assertEqual(len(open_ones), 16)
                self.keep_trickling_and_time_prompt_clients(srv.port, open_ones, 3.0)
            finally:
                for s in socks:
                    s.close()

    def test_a_full_house_of_slow_peers_makes_room(self):
        sources = ["127.0.1.%d" % i for i in range(1, 17)]
        with Server("--header-deadline-ms", "30000") as srv:
            socks = self.slow_peers(srv.port, sources, 16)
            try:
                self.assertEqual(len(socks), 256)
                time.sleep(0.5)
                self.assertEqual(sum(not is_closed(s) for s in socks), 256)
                self.keep_trickling_and_time_prompt_clients(srv.port, socks, 3.0)
                # Each prompt client took the place of one slow peer.
                self.assertGreater(sum(is_closed(s) for s in socks), 0)
            finally:
                for s in socks:
                    s.close()


@unittest.skipUnless(os.access(SERVER, os.X_OK), "MOLD_HTTPEXAMPLE not set to the example server")
class BodyBudget(unittest.TestCase):
    def test_bodies_beyond_the_budget_get_503_before_they_are_read(self):
        size = 60 * MiB
        head = (b"POST /echo HTTP/1.1\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Length: %d\r\n\r\n" % size)
        with Server("--body-budget", str(128 * MiB)) as srv:
            held = []
            for _ in range(2):
                s = connect(srv.port)
                s.sendall(head)
                # Far more than the socket buffers hold: once sent, the
                # server has read the head and holds the body's room.
                s.sendall(b"\0" * (size - 1))
                held.append(s)
            for i in range(2):
                # Only the head is sent: a server that waited for the body
                # would answer nothing (or 408 at its deadline).
                s = connect(srv.port)
                s.sendall(head)
                rd = Reader(s)
                reply = rd.reply(30.0)
                self.assertIsNotNone(reply, "no reply to body %d" % (3 + i))
                self.assertEqual(reply[0], 503)
                self.assertEqual(json.loads(reply[2])["code"], -1)
                self.assertTrue(rd.wait_closed(30.0))
                s.close()
            self.assertLess(srv.rss_mb(), 200.0)
            # The room comes back when a body is done or its peer goes.
            held[0].sendall(b"\0")
            self.assertEqual(Reader(held[0]).reply(5.0)[0], 200)
            held[1].close()
            answers = []

            def whole_body_taken():
                # Refused with 503 until the server has seen the peer go.
                s = connect(srv.port)
                try:
                    s.sendall(head + b"\0" * size)
                    reply = Reader(s).reply(30.0)
                except (ConnectionResetError, BrokenPipeError):
                    reply = None
                finally:
                    s.close()
                answers.append(reply[0] if reply else None)
                return answers[-1] == 200
            wait_until(whole_body_taken, 60, "room for a body once a peer went")
            self.assertTrue(all(a in (200, 503, None) for a in answers), answers)
            held[0].close()

    def test_route_body_limit(self):
        with Server("--route-body-limit", "/echo=1024") as srv:
            for length, status in [(1024, 200), (1025, 413)]:
                with self.subTest(length=length):
                    s = connect(srv.port)
                    s.sendall(b"POST /echo HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % length)
                    rd = Reader(s)
                    if status == 200:
                        s.sendall(b'{"a":"' + b"x" * (length - 8) + b'"}')
                    self.assertEqual(rd.reply(3.0)[0], status)
                    s.close()


@unittest.skipUnless(os.access(SERVER, os.X_OK), "MOLD_HTTPEXAMPLE not set to the example server")
class FieldSyntax(unittest.TestCase):
    def test_malformed_field_lines_are_refused_and_nothing_behind_them_is_read(self):
        smuggled = get("/hello", "smuggled")
        cases = [
            ("blank before colon", b"POST /echo HTTP/1.1\r\nContent-Length : 7\r\n\r\n{\"a\":1}"),
            ("folded line", b"POST /echo HTTP/1.1\r\nX-A: 1\r\n  continued\r\nContent-Length: 7\r\n\r\n{\"a\":1}"),
            ("folded with tab", b"GET /hello HTTP/1.1\r\nUser-Agent: a\r\n\tb\r\n\r\n"),
            ("transfer coding with blank", b"POST /echo HTTP/1.1\r\nTransfer-Encoding : chunked\r\n"
                                           b"Content-Length: 5\r\n\r\n0\r\n\r\n"),
            ("name not a token", b"GET /hello HTTP/1.1\r\nX(y): 1\r\n\r\n"),
            ("line without colon", b"GET /hello HTTP/1.1\r\nNo colon here\r\n\r\n"),
        ]
        with Server() as srv:
            for name, bad in cases:
                with self.subTest(name):
                    s = connect(srv.port)
                    s.sendall(bad + smuggled)
                    rd = Reader(s)
                    reply = rd.reply(2.0)
                    self.assertIsNotNone(reply)
                    self.assertEqual(reply[0], 400)
                    self.assertEqual(rd.reply(1.0), None, "the smuggled request was answered")
                    self.assertTrue(rd.closed)
                    s.close()


@unittest.skipUnless(os.access(SERVER, os.X_OK), "MOLD_HTTPEXAMPLE not set to the example server")
class Clients(unittest.TestCase):
    def test_a_client_that_waits_for_each_reply_never_meets_busy(self):
        count = int(os.environ.get("MOLD_NET_SEQUENTIAL", "100000"))
        request = get("/hello", "seq")
        statuses = {}
        with Server(mode=4) as srv:
            s = connect(srv.port)
            rd = Reader(s)
            for _ in range(count):
                s.sendall(request)
                reply = rd.reply(5.0)
                status = reply[0] if reply else None
                statuses[status] = statuses.get(status, 0) + 1
                if reply is None:
                    break
            s.close()
        self.assertEqual(statuses, {200: count})

    def test_http_client_and_curl(self):
        with Server() as srv:
            conn = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=5)
            for i in range(3):
                conn.request("POST", "/echo", body=json.dumps({"i": i}),
                             headers={"Content-Type": "application/json"})
                r = conn.getresponse()
                self.assertEqual((r.status, json.loads(r.read())["result"]), (200, {"i": i}))
            conn.close()
            if shutil.which("curl"):
                out = subprocess.run(["curl", "-sf", "-m", "5", "http://127.0.0.1:%d/hello" % srv.port],
                                     capture_output=True, timeout=10)
                self.assertEqual(out.returncode, 0)
                self.assertEqual(json.loads(out.stdout)["result"]["hello"], "world")


if __name__ == "__main__":
    unittest.main()
