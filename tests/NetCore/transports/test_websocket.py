"""The WebSocket server and client through their driver, with the python3
websockets package as the peer on 127.0.0.1: message form, broadcast and
targeted sends, client counts, pings and the 2 s liveness, and the bound on
what waits for a peer that does not read."""

import asyncio
import base64
import hashlib
import json
import os
import re
import socket
import struct
import threading
import unittest

import websockets
from websockets.legacy.server import WebSocketServerProtocol

from driver_peer import EVENT_TIMEOUT, Driver, driver_path, poll

WS_DRIVER = driver_path("MOLD_WS_DRIVER")
DEFAULT_AGENT = re.compile(r"^sc_webskt#\d{8}_\d{6}_\d{3}$")


def wire(data, url, user_agent):
    """The exact text the transport writes: compact, members sorted."""
    return json.dumps({"data": data, "url": url, "user_agent": user_agent},
                      separators=(",", ":"), sort_keys=True, ensure_ascii=False)


async def recv(ws, timeout=EVENT_TIMEOUT):
    return await asyncio.wait_for(ws.recv(), timeout)


class ServerSide(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.driver = await Driver.start(WS_DRIVER, "server", "--address", "127.0.0.1", "--port", "0")
        self.addAsyncCleanup(self.driver.close)
        started = await self.driver.event("started")
        self.assertTrue(started["ok"])
        self.port = started["port"]
        self.assertGreater(self.port, 0)

    async def connect(self):
        ws = await websockets.connect("ws://127.0.0.1:%d" % self.port, ping_interval=None)
        self.addAsyncCleanup(ws.close)
        return ws

    async def count(self):
        return (await self.driver.ask({"cmd": "count"}, "count"))["value"]

    async def peer_of(self, ws, tag):
        """Has the client send a message and returns the driver's number for
        its socket."""
        await ws.send(wire({"tag": tag}, "/hello", "py"))
        e = await self.driver.event("message")
        self.assertEqual(e["data"], {"tag": tag})
        return e["peer"]

    async def test_received_messages_valid_and_invalid(self):
        ws = await self.connect()
        cases = [
            # text sent, expected (url, user_agent, data) or None for dropped
            (wire({"a": 1, "b": {"c": [1, "二"]}}, "/x", "ua-1"), ("/x", "ua-1", {"a": 1, "b": {"c": [1, "二"]}})),
            ('{"url":7,"user_agent":"n","data":{}}', ("", "n", {})),
            ('{"user_agent":"u","url":"/order","data":{"k":true},"extra":1}', ("/order", "u", {"k": True})),
            ("not json", None),
            ('["url","user_agent","data"]', None),
            ('{"url":"/a","data":{}}', None),
            ('{"url":"/a","user_agent":"u","data":[1,2]}', None),
            ('{"url":"/a","user_agent":"u"}', None),
            ('{"url":"/a","user_agent":"u","data":{}', None),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                await ws.send(text)
                await ws.send(wire({}, "/sentinel", "s"))
                e = await self.driver.event("message")
                if want is not None:
                    self.assertEqual((e["url"], e["user_agent"], e["data"]), want)
                    e = await self.driver.event("message")
                self.assertEqual(e["url"], "/sentinel", e)

    async def test_client_count_as_peers_come_and_go(self):
        self.assertEqual(await self.count(), 0)
        a = await self.connect()
        b = await self.connect()
        await poll(self.count, 2)
        await a.close()
        await poll(self.count, 1)
        c = await self.connect()
        await poll(self.count, 2)
        await b.close()
        await c.close()
        await poll(self.count, 0)
        await self.driver.wait_log("WebSkt_Server had one client disconnected: 127.0.0.1")
        self.assertEqual(self.driver.log_text().count("WebSkt_Server has new client connected!"), 3)

    async def test_broadcast_and_targeted_sends(self):
        clients = [await self.connect() for _ in range(3)]
        peers = [await self.peer_of(ws, i) for i, ws in enumerate(clients)]
        data = {"text": "模具 ok", "list": [1, 2.5, None, False], "nested": {"z": 1, "a": "/path"}}

        # To every client: the same bytes, exactly the expected text.
        await self.driver.send({"cmd": "send", "url": "/all", "user_agent": "ua", "data": data})
        texts = [await recv(ws) for ws in clients]
        self.assertEqual(texts, [wire(data, "/all", "ua")] * 3)

        # To the second client only: the others get the next broadcast first.
        await self.driver.send({"cmd": "send", "url": "/one", "user_agent": "ua", "data": {}, "peer": peers[1]})
        await self.driver.send({"cmd": "send", "url": "/next", "user_agent": "ua", "data": {}})
        self.assertEqual([json.loads(await recv(ws))["url"] for ws in clients],
                         ["/next", "/one", "/next"])
        self.assertEqual(json.loads(await recv(clients[1]))["url"], "/next")

        # To a client that has gone: every remaining client gets it.
        await clients[0].close()
        await poll(self.count, 2)
        await self.driver.send({"cmd": "send", "url": "/gone", "user_agent": "ua", "data": {}, "peer": peers[0]})
        self.assertEqual([json.loads(await recv(ws))["url"] for ws in clients[1:]], ["/gone", "/gone"])

    async def test_wire_form_and_default_user_agent(self):
        ws = await self.connect()
        await poll(self.count, 1)
        await self.driver.send({"cmd": "send", "url": "a", "user_agent": "b", "data": {}})
        self.assertEqual(await recv(ws), '{"data":{},"url":"a","user_agent":"b"}')
        await self.driver.send({"cmd": "send", "url": "a", "data": {"k": 1}})
        got = json.loads(await recv(ws))
        self.assertRegex(got["user_agent"], DEFAULT_AGENT)
        self.assertEqual((got["url"], got["data"]), ("a", {"k": 1}))

    async def test_start_stop_and_listen_failure(self):
        ws = await self.connect()
        await poll(self.count, 1)
        # Starting a running server changes nothing.
        self.assertFalse((await self.driver.ask({"cmd": "start"}, "started"))["ok"])
        self.assertEqual(await self.count(), 1)

        # A second server on the same port cannot listen.
        other = await Driver.start(WS_DRIVER, "server", "--port", self.port)
        self.addAsyncCleanup(other.close)
        self.assertFalse((await other.event("started"))["ok"])
        await other.wait_log("websocket listen fail")
        self.assertFalse((await other.ask({"cmd": "running"}, "running"))["value"])
        await other.ask({"cmd": "stop"}, "stopped")  # stopping a stopped one returns

        # Stopping ends the clients with the server.
        await self.driver.ask({"cmd": "stop"}, "stopped")
        self.assertFalse((await self.driver.ask({"cmd": "running"}, "running"))["value"])
        self.assertEqual(await self.count(), 0)
        with self.assertRaises(websockets.ConnectionClosed):
            await recv(ws)
        # Sending while stopped goes nowhere and breaks nothing.
        await self.driver.send({"cmd": "send", "url": "/void", "data": {}})
        restarted = await self.driver.ask({"cmd": "restart"}, "started")
        self.assertTrue(restarted["ok"])
        self.port = restarted["port"]
        ws2 = await self.connect()
        await poll(self.count, 1)
        await self.driver.send({"cmd": "send", "url": "/back", "user_agent": "u", "data": {}})
        self.assertEqual(json.loads(await recv(ws2))["url"], "/back")


class ServerBounds(unittest.IsolatedAsyncioTestCase):
    async def test_client_and_message_bounds(self):
        driver = await Driver.start(WS_DRIVER, "server", "--max-clients", "2", "--max-message", "1024")
        self.addAsyncCleanup(driver.close)
        port = (await driver.event("started"))["port"]

        async def count():
            return (await driver.ask({"cmd": "count"}, "count"))["value"]

        clients = []
        for _ in range(3):
            ws = await websockets.connect("ws://127.0.0.1:%d" % port, ping_interval=None)
            self.addAsyncCleanup(ws.close)
            clients.append(ws)
        # The third is turned away; the two others stay.
        with self.assertRaises(websockets.ConnectionClosed):
            await recv(clients[2])
        self.assertEqual(clients[2].close_code, 1008)
        await driver.wait_log("too many clients")
        self.assertEqual(await count(), 2)

        # A message above the bound ends that client's connection only.
        await clients[0].send(wire({"pad": "x" * 2000}, "/big", "u"))
        with self.assertRaises(websockets.ConnectionClosed):
            await recv(clients[0])
        self.assertEqual(clients[0].close_code, 1009)
        await poll(count, 1)
        await clients[1].send(wire({"pad": "y" * 900}, "/fits", "u"))
        self.assertEqual((await driver.event("message"))["url"], "/fits")


def stalled_client(port):
    """A WebSocket client that completes its handshake and then never reads
    (its receive buffer kept small)."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(EVENT_TIMEOUT)
    s.connect(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        reply += s.recv(1)
    assert reply.startswith(b"HTTP/1.1 101"), reply
    return s


def stalled_sender(port, length, sent):
    """A WebSocket client that starts a text frame of `length` bytes, sends
    `sent` bytes of it and then stalls (neither sends nor closes). A server
    that closes meanwhile ends the sending early."""
    s = stalled_client(port)
    head = bytes([0x81, 0x80 | 127]) + struct.pack(">Q", length) + b"\0\0\0\0"  # masked with zeros
    try:
        s.sendall(head + b"a" * sent)
    except (BrokenPipeError, ConnectionResetError):
        pass
    return s


def close_code(sock):
    """The code of the close frame the server sends (None when it sends none)."""
    data = b""
    while len(data) < 4:
        try:
            part = sock.recv(4 - len(data))
        except ConnectionResetError:
            return None
        if not part:
            return None
        data += part
    if data[0] != 0x88:
        return None
    return struct.unpack(">H", data[2:4])[0]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


async def until(fn, test, timeout=EVENT_TIMEOUT):
    """Calls the coroutine fn until test(value) holds; the value. The time
    limit only ends a hung test."""
    loop = asyncio.get_running_loop()
    end = loop.time() + timeout
    while True:
        value = await fn()
        if test(value):
            return value
        if loop.time() > end:
            raise AssertionError("last value %r" % (value,))
        await asyncio.sleep(0.02)


class ServerUnfinishedBudget(unittest.IsolatedAsyncioTestCase):
    async def test_one_budget_for_unfinished_frames_across_clients(self):
        mib = 1 << 20
        driver = await Driver.start(WS_DRIVER, "server", "--max-message", 8 * mib, "--max-unfinished", 16 * mib)
        self.addAsyncCleanup(driver.close)
        port = (await driver.event("started"))["port"]
        baseline = rss_kib(driver.proc.pid)

        async def unfinished():
            return (await driver.ask({"cmd": "unfinished"}, "unfinished"))["value"]

        async def count():
            return (await driver.ask({"cmd": "count"}, "count"))["value"]

        # Three clients stall 5 MiB into frames of 6 MiB (each within the
        # per-message bound): 15 MiB held, within the budget.
        stalled = []
        for i in range(3):
            stalled.append(await asyncio.to_thread(stalled_sender, port, 6 * mib, 5 * mib))
            self.addCleanup(stalled[-1].close)
            await until(unfinished, lambda v, n=i + 1: v >= n * 5 * mib)
        self.assertLessEqual(await unfinished(), 16 * mib)
        self.assertEqual(await count(), 3)

        # A fourth would take the total beyond the budget: it is closed with
        # 1009, and what it held is let go.
        fourth = await asyncio.to_thread(stalled_sender, port, 6 * mib, 5 * mib)
        self.addCleanup(fourth.close)
        self.assertEqual(await asyncio.to_thread(close_code, fourth), 1009)
        await driver.wait_log("beyond the budget for unfinished messages")
        await poll(count, 3)
        self.assertLessEqual(await unfinished(), 16 * mib)

        # Whole messages still pass meanwhile.
        ws = await websockets.connect("ws://127.0.0.1:%d" % port, ping_interval=None, max_size=None)
        self.addAsyncCleanup(ws.close)
        await ws.send(wire({"n": 1}, "/small", "py"))
        self.assertEqual((await driver.event("message"))["url"], "/small")

        # The stalled clients go: nothing is held any more, and the memory
        # they took is given back.
        for s in stalled:
            s.close()
        await poll(unfinished, 0)
        await poll(count, 1)
        # (Under the address sanitizer freed memory stays in its quarantine.)
        if "ASAN_OPTIONS" not in os.environ:
            after = rss_kib(driver.proc.pid)
            self.assertLess(after, baseline + 8 * 1024, "RSS %d KiB, at the start %d KiB" % (after, baseline))

        # A message as large as the per-message bound allows fits again.
        pad = "p" * (6 * mib)
        await ws.send(wire({"pad": pad}, "/large", "py"))
        e = await driver.event("message", timeout=30)
        self.assertEqual((e["url"], len(e["data"]["pad"])), ("/large", len(pad)))


class StalledServer:
    """A WebSocket server that answers one handshake and then never reads
    (its receive buffer kept small)."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        conn, _ = self.listener.accept()
        request = b""
        while b"\r\n\r\n" not in request:
            request += conn.recv(1)
        key = re.search(rb"Sec-WebSocket-Key: *(\S+)", request, re.I).group(1)
        accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        self.conn = conn

    def close(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


class ServerBacklog(unittest.IsolatedAsyncioTestCase):
    async def test_client_that_does_not_read_is_dropped(self):
        driver = await Driver.start(WS_DRIVER, "server", "--max-backlog", str(1024 * 1024))
        self.addAsyncCleanup(driver.close)
        port = (await driver.event("started"))["port"]

        async def count():
            return (await driver.ask({"cmd": "count"}, "count"))["value"]

        stalled = stalled_client(port)
        self.addCleanup(stalled.close)
        good = await websockets.connect("ws://127.0.0.1:%d" % port, ping_interval=None, max_size=None)
        self.addAsyncCleanup(good.close)
        await poll(count, 2)

        # Broadcasts of 64 KiB in batches of a quarter of the bound; the
        # reading client takes each batch whole, so the server has handled
        # every send before the next batch and never holds more than one
        # batch for it.
        pad = "x" * 65536
        sent = 0
        while "WebSkt_Server dropped a client that does not read: 127.0.0.1" not in driver.log_text():
            self.assertLess(sent, 480, "the stalled client was never dropped")
            for _ in range(4):
                await driver.send({"cmd": "send", "url": "/m%d" % sent, "user_agent": "u", "data": {"pad": pad}})
                sent += 1
            for i in range(sent - 4, sent):
                self.assertEqual(json.loads(await recv(good))["url"], "/m%d" % i)
            await asyncio.sleep(0.05)  # the log line reaches the pipe
        await poll(count, 1)
        # The client that reads is not touched and goes on receiving.
        await driver.send({"cmd": "send", "url": "/after", "user_agent": "u", "data": {}})
        self.assertEqual(json.loads(await recv(good))["url"], "/after")


class PingCountingServer:
    """A websockets server that records the pings it gets and can stop
    answering them (it keeps reading and answering everything else)."""

    def __init__(self):
        self.pings = []
        self.silent = False
        self.connections = []
        outer = self

        class Protocol(WebSocketServerProtocol):
            async def pong(self, data=b""):
                outer.pings.append((asyncio.get_running_loop().time(), bytes(data)))
                if not outer.silent:
                    await super().pong(data)

        self.protocol = Protocol

    async def handler(self, ws, path=None):
        self.connections.append(ws)
        await ws.wait_closed()

    async def start(self, host="127.0.0.1"):
        self.server = await websockets.serve(self.handler, host, 0, ping_interval=None,
                                             create_protocol=self.protocol)
        self.port = self.server.sockets[0].getsockname()[1]
        return self

    async def stop(self):
        self.server.close()
        await self.server.wait_closed()

    async def connection(self):
        await poll(lambda: asyncio.sleep(0, len(self.connections)), 1)
        return self.connections[0]


class ClientSide(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.server = await PingCountingServer().start()
        self.addAsyncCleanup(self.server.stop)

    async def start_client(self, address="127.0.0.1", port=None, *options):
        driver = await Driver.start(WS_DRIVER, "client", "--address", address,
                                    "--port", port or self.server.port, *options)
        self.addAsyncCleanup(driver.close)
        return driver, (await driver.event("started"))["ok"]

    async def count(self, driver):
        return (await driver.ask({"cmd": "count"}, "count"))["value"]

    async def test_exchange_with_the_server(self):
        driver, ok = await self.start_client()
        self.assertTrue(ok)
        await driver.wait_log("WebSkt_Client connected: 127.0.0.1")
        await driver.wait_log("WebSkt_Client timer_connect_timeout.isActive() true")
        ws = await self.server.connection()
        self.assertEqual(await self.count(driver), 1)

        await driver.send({"cmd": "send", "url": "/up", "user_agent": "cli", "data": {"v": [1, "二"]}})
        self.assertEqual(await recv(ws), wire({"v": [1, "二"]}, "/up", "cli"))
        await driver.send({"cmd": "send", "url": "/up2", "data": {}})
        self.assertRegex(json.loads(await recv(ws))["user_agent"], DEFAULT_AGENT)

        for text in ("not json", '{"url":"/a","data":{}}', '{"url":"/a","user_agent":"u","data":1}'):
            await ws.send(text)
        await ws.send(wire({"n": 2}, "/down", "srv"))
        e = await driver.event("message")
        self.assertEqual((e["url"], e["user_agent"], e["data"]), ("/down", "srv", {"n": 2}))
        # A second start of a running client changes nothing.
        self.assertFalse((await driver.ask({"cmd": "start"}, "started"))["ok"])
        self.assertEqual(len(self.server.connections), 1)

    async def test_pings_keep_it_alive_and_silence_ends_it(self):
        driver, ok = await self.start_client()
        self.assertTrue(ok)
        await self.server.connection()
        # Pings with the client's tag, about every 900 ms; answered, they
        # keep the count at 1 for longer than the 2 s window (the fourth
        # ping comes about 3.6 s after the connection).
        await poll(lambda: asyncio.sleep(0, len(self.server.pings) >= 4), True, timeout=EVENT_TIMEOUT)
        self.assertTrue(all(p == b"WebSkt_Client" for _, p in self.server.pings))
        times = [t for t, _ in self.server.pings]
        self.assertGreater(times[3] - times[0], 2.1)  # not a burst
        self.assertEqual(await self.count(driver), 1)

        # The server stops answering: the count turns 0 once the last pong
        # is 2 s old (the last pong came at most one ping interval earlier).
        self.server.silent = True
        loop = asyncio.get_running_loop()
        silent_at = loop.time()
        await poll(lambda: self.count(driver), 0)
        self.assertGreater(loop.time() - silent_at, 0.9)
        self.assertTrue((await driver.ask({"cmd": "running"}, "running"))["value"])

    async def test_server_going_away(self):
        driver, ok = await self.start_client()
        self.assertTrue(ok)
        ws = await self.server.connection()
        await ws.close()
        # The client stays running, unconnected, and counts 0 after 2 s.
        await poll(lambda: self.count(driver), 0)
        self.assertTrue((await driver.ask({"cmd": "running"}, "running"))["value"])
        # Sending on the closed socket is logged, not fatal.
        await driver.send({"cmd": "send", "url": "/late", "user_agent": "u", "data": {}})
        await driver.wait_log("WebSkt_Client send fail!")
        # A restart connects again.
        self.assertTrue((await driver.ask({"cmd": "restart"}, "started"))["ok"])
        await poll(lambda: asyncio.sleep(0, len(self.server.connections)), 2)
        self.assertEqual(await self.count(driver), 1)

    async def test_server_that_does_not_read_fails_the_sends(self):
        stalled = StalledServer()
        self.addCleanup(stalled.close)
        driver, ok = await self.start_client("127.0.0.1", stalled.port, "--max-backlog", str(1024 * 1024))
        self.assertTrue(ok)
        # Messages pile up behind the unread ones until the bound; from then
        # on each send fails (logged) instead of growing the buffer.
        pad = "x" * 65536
        for sent in range(480):
            await driver.send({"cmd": "send", "url": "/m%d" % sent, "user_agent": "u", "data": {"pad": pad}})
            if sent % 8 == 7:
                await driver.ask({"cmd": "running"}, "running")  # the sends so far are handled
                if "WebSkt_Client send fail!" in driver.log_text():
                    break
        await driver.wait_log("WebSkt_Client send fail!")
        self.assertLess(sent, 479)
        self.assertTrue((await driver.ask({"cmd": "running"}, "running"))["value"])

    async def test_ipv4_mapped_address_connects_to_plain_ipv4(self):
        driver, ok = await self.start_client(address="::ffff:127.0.0.1")
        self.assertTrue(ok)
        ws = await self.server.connection()
        self.assertEqual(ws.remote_address[0], "127.0.0.1")

    async def test_no_server_fails_within_the_connect_wait(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
        self.addCleanup(s.close)
        loop = asyncio.get_running_loop()
        t0 = loop.time()
        driver, ok = await self.start_client(port=s.getsockname()[1])
        self.assertFalse(ok)
        self.assertLess(loop.time() - t0, 5)
        await driver.wait_log("WebSkt_Client timer_connect_timeout.isActive() false")
        self.assertFalse((await driver.ask({"cmd": "running"}, "running"))["value"])
        self.assertEqual(await self.count(driver), 0)


if __name__ == "__main__":
    unittest.main()
