"""The UDP reactor through its driver, with python3 UDP sockets as peers on
127.0.0.1: framing of HTTP/1.1 messages carried in datagrams, per sender,
within bounds, and the send path."""

import asyncio
import base64
import json
import socket
import unittest

from driver_peer import Driver, driver_path, poll

UDP_DRIVER = driver_path("MOLD_UDP_DRIVER")


def http_request(url, body=b"", ctype="application/json", extra=""):
    head = "POST %s HTTP/1.1\r\n%sContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
        url, extra, ctype, len(body))
    return head.encode() + body


def get(url):
    return ("GET %s HTTP/1.1\r\n\r\n" % url).encode()


class UdpReactorCase(unittest.IsolatedAsyncioTestCase):
    async def start_reactor(self, *options):
        """Starts the driver and learns the reactor's port from its first
        datagram (the socket is bound by its first send)."""
        loop = asyncio.get_running_loop()
        self.home = self.make_socket()
        self.driver = await Driver.start(UDP_DRIVER, "--peer", "127.0.0.1:%d" % self.home.getsockname()[1],
                                         *options)
        self.addAsyncCleanup(self.driver.close)
        self.assertTrue((await self.driver.event("started"))["ok"])
        await self.driver.send({"send": "hello"})
        data, self.reactor = await asyncio.wait_for(loop.sock_recvfrom(self.home, 65536), 10)
        self.assertEqual(data, b"hello")

    def make_socket(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.setblocking(False)
        self.addCleanup(s.close)
        return s

    def to_reactor(self, sock, data):
        sock.sendto(data, ("127.0.0.1", self.reactor[1]))

    async def message(self):
        e = await self.driver.event()
        self.assertIn(e["event"], ("request", "response"), e)
        return e

    async def expect_urls(self, urls):
        got = [(await self.message())["url"] for _ in urls]
        self.assertEqual(got, urls)

    async def sync(self):
        """Proves that nothing else was emitted before: a marker message from
        a fresh sender must be the next event."""
        s = self.make_socket()
        self.to_reactor(s, get("/marker"))
        e = await self.message()
        self.assertEqual(e["url"], "/marker", e)

    async def pending_senders(self):
        return (await self.driver.ask({"cmd": "alive"}, "alive"))["pending_senders"]


class Framing(UdpReactorCase):
    async def asyncSetUp(self):
        await self.start_reactor()

    async def test_whole_messages_in_single_datagrams(self):
        a = self.make_socket()
        port = a.getsockname()[1]
        cases = [
            # datagram, expected event fields
            (http_request("/api/x?a=1&b=2", b'{"k":[1,2],"s":"t"}', extra="User-Agent: task-7\r\nUser-ID: op\r\n"),
             {"event": "request", "url": "/api/x", "query": {"a": "1", "b": "2"},
              "json": {"k": [1, 2], "s": "t"}, "uuid": "task-7", "user_id": "op"}),
            (b'HTTP/1.1 200 OK\r\nUser-Agent: task-7\r\nContent-Type: application/json\r\n'
             b'Content-Length: 8\r\n\r\n{"ok":1}',
             {"event": "response", "url": "", "uuid": "task-7", "json": {"ok": 1}}),
            (http_request("/bin", b"\x00\x01\xff\r\n\r\n", ctype="application/octet-stream"),
             {"event": "request", "url": "/bin",
              "files": {"": base64.b64encode(b"\x00\x01\xff\r\n\r\n").decode()}}),
            (http_request("/txt", "状态 ok".encode(), ctype="text/plain"),
             {"event": "request", "url": "/txt", "body_b64": base64.b64encode("状态 ok".encode()).decode()}),
        ]
        for datagram, want in cases:
            with self.subTest(want=want):
                self.to_reactor(a, datagram)
                e = await self.message()
                for k, v in want.items():
                    self.assertEqual(e[k], v, e)
                self.assertEqual(e["peer_ip"], "127.0.0.1")
                self.assertEqual(e["peer_port"], port)
                self.assertEqual(e["session_id"], -1)

    async def test_start_line_alone_and_lines_before_it(self):
        a = self.make_socket()
        cases = [
            (b"GET /solo HTTP/1.1\r\n\r\n", "request", "/solo"),
            (b"HTTP/1.1 204 No Content\r\n\r\n", "response", ""),
            (b"noise\r\nmore noise\r\nGET /after-noise HTTP/1.1\r\nUser-Agent: n1\r\n\r\n", "request", "/after-noise"),
            (b"\r\n\r\nGET /after-blank HTTP/1.1\r\n\r\n", "request", "/after-blank"),
        ]
        for datagram, kind, url in cases:
            with self.subTest(datagram=datagram):
                self.to_reactor(a, datagram)
                e = await self.message()
                self.assertEqual((e["event"], e["url"]), (kind, url))
        await self.sync()
        self.assertEqual(await self.pending_senders(), 0)

    async def test_split_message_completes_with_later_datagrams(self):
        a = self.make_socket()
        body = json.dumps({"part": "one and two", "n": 12345}).encode()
        whole = http_request("/split", body)
        # Header cut in the middle of a line, body cut twice.
        cut1 = whole.index(b"Content-Length") + 5
        cut2 = whole.index(b"\r\n\r\n") + 4 + 3
        cut3 = cut2 + 10
        pieces = [whole[:cut1], whole[cut1:cut2], whole[cut2:cut3], whole[cut3:]]
        for piece in pieces[:-1]:
            self.to_reactor(a, piece)
            await self.sync()  # nothing emitted for a partial message
        self.assertEqual(await self.pending_senders(), 1)
        self.to_reactor(a, pieces[-1])
        e = await self.message()
        self.assertEqual((e["url"], e["json"]), ("/split", json.loads(body)))
        self.assertEqual(await self.pending_senders(), 0)

    async def test_interleaved_senders_never_mix(self):
        a, b, c = self.make_socket(), self.make_socket(), self.make_socket()
        body_a = json.dumps({"who": "A" * 40}).encode()
        body_b = json.dumps({"who": "B" * 40}).encode()
        msg_a, msg_b = http_request("/a", body_a), http_request("/b", body_b)
        ha, hb = msg_a.index(b"\r\n\r\n") + 4, msg_b.index(b"\r\n\r\n") + 4
        steps = [
            (a, msg_a[:10]),             # A: inside the start line
            (b, msg_b[:hb + 5]),         # B: header and a bit of body
            (a, msg_a[10:ha + 7]),       # A: rest of header, some body
            (c, get("/c")),              # C: a whole message in between
            (b, msg_b[hb + 5:hb + 20]),
            (a, msg_a[ha + 7:]),         # A complete
            (b, msg_b[hb + 20:]),        # B complete
        ]
        for sock, data in steps:
            self.to_reactor(sock, data)
        events = [await self.message() for _ in range(3)]
        self.assertEqual([e["url"] for e in events], ["/c", "/a", "/b"])
        self.assertEqual(events[0]["peer_port"], c.getsockname()[1])
        self.assertEqual((events[1]["peer_port"], events[1]["json"]), (a.getsockname()[1], json.loads(body_a)))
        self.assertEqual((events[2]["peer_port"], events[2]["json"]), (b.getsockname()[1], json.loads(body_b)))
        await self.sync()

    async def test_several_messages_in_one_datagram(self):
        a = self.make_socket()
        m1 = http_request("/one", b'{"i":1}')
        m2 = get("/two")
        m3 = http_request("/three", b'{"i":3}')
        self.to_reactor(a, m1 + m2 + m3[:20])
        await self.expect_urls(["/one", "/two"])
        self.to_reactor(a, m3[20:] + get("/four"))
        await self.expect_urls(["/three", "/four"])
        await self.sync()

    async def test_unusable_messages_are_dropped_and_the_sender_goes_on(self):
        a = self.make_socket()
        bad = [
            b"no start line here\r\nX: y\r\n\r\n",
            http_request("/badjson", b"{not json"),
            b"GET /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
            b"GET /y HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
        ]
        for datagram in bad:
            with self.subTest(datagram=datagram):
                self.to_reactor(a, datagram)
                self.to_reactor(a, get("/good"))
                e = await self.message()
                self.assertEqual(e["url"], "/good", e)
        await self.sync()
        self.assertEqual(await self.pending_senders(), 0)


    async def test_each_message_of_a_datagram_is_judged_alone(self):
        a = self.make_socket()
        bad = [
            b"POST /bad HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
            b"GET /bad HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
            b"GET /bad HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
            http_request("/badjson", b"{not json"),
        ]
        for block in bad:
            with self.subTest(block=block):
                self.to_reactor(a, block + http_request("/good", b'{"i":2}') + get("/also"))
                await self.expect_urls(["/good", "/also"])
        await self.sync()
        self.assertEqual(await self.pending_senders(), 0)

    async def test_garbage_ahead_of_a_message_costs_only_itself(self):
        a = self.make_socket()
        for garbage in [b"no start line\r\n\r\n", b"junk\r\nX: y\r\n\r\n\r\n"]:
            with self.subTest(garbage=garbage):
                self.to_reactor(a, garbage + http_request("/after", b'{"i":1}'))
                e = await self.message()
                self.assertEqual((e["url"], e["json"]), ("/after", {"i": 1}))
        await self.sync()
        self.assertEqual(await self.pending_senders(), 0)


class Bounds(UdpReactorCase):
    async def test_header_and_body_bounds_apply_per_sender(self):
        await self.start_reactor("--max-header", "512", "--max-body", "2048")
        a, b, c = self.make_socket(), self.make_socket(), self.make_socket()
        # B keeps a partial message while the others break the bounds.
        body_b = json.dumps({"keep": "x" * 1500}).encode()
        msg_b = http_request("/b", body_b)
        self.to_reactor(b, msg_b[:700])

        # A: a header block that grows past the bound over two datagrams.
        self.to_reactor(a, b"GET /big HTTP/1.1\r\nX-Pad: " + b"a" * 300)
        self.to_reactor(a, b"a" * 300)
        await self.driver.wait_log("431 header too large")
        self.to_reactor(a, get("/a-again"))
        # C: announces a body above the bound.
        self.to_reactor(c, b"POST /huge HTTP/1.1\r\nContent-Length: 5000\r\n\r\n")
        await self.driver.wait_log("413 body too large")
        self.to_reactor(c, get("/c-again"))
        await self.expect_urls(["/a-again", "/c-again"])

        self.to_reactor(b, msg_b[700:])
        e = await self.message()
        self.assertEqual((e["url"], e["json"]), ("/b", json.loads(body_b)))
        await self.sync()
        self.assertEqual(await self.pending_senders(), 0)
        self.assertIn("udp message dropped:", self.driver.log_text())

    async def test_stale_partial_message_is_dropped(self):
        await self.start_reactor("--stale-ms", "1000")
        a = self.make_socket()
        self.to_reactor(a, b"POST /old HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd")
        await poll(self.pending_senders, 1)
        waited = await poll(self.pending_senders, 0)
        self.assertGreaterEqual(waited, 0.5)
        await self.driver.wait_log("udp partial message timed out:")
        # Had the old message been kept, these bytes would have become its
        # body and "/old" would be emitted instead.
        self.to_reactor(a, get("/fresh"))
        e = await self.message()
        self.assertEqual(e["url"], "/fresh", e)
        await self.sync()

    async def test_most_senders_with_partial_messages(self):
        await self.start_reactor("--max-senders", "2")
        a, b, c = self.make_socket(), self.make_socket(), self.make_socket()
        msgs = {s: http_request("/" + n, b'{"n":"%s"}' % n.encode()) for s, n in ((a, "a"), (b, "b"), (c, "c"))}
        for s in (a, b, c):
            self.to_reactor(s, msgs[s][:-3])
        await self.driver.wait_log("too many senders: 127.0.0.1:%d" % a.getsockname()[1])
        await self.sync()
        self.assertEqual(await self.pending_senders(), 2)
        for s in (b, c, a):
            self.to_reactor(s, msgs[s][-3:])
        # A, silent the longest, lost its partial message; its last bytes
        # alone are no message.
        await self.expect_urls(["/b", "/c"])
        await self.sync()
        self.assertEqual(await self.pending_senders(), 1)


class Sending(UdpReactorCase):
    async def test_send_restart_and_stop(self):
        loop = asyncio.get_running_loop()
        await self.start_reactor()
        payload = b"\x00\x01binary\r\n\r\n\xff" * 100
        await self.driver.send({"send_b64": base64.b64encode(payload).decode()})
        data, src = await asyncio.wait_for(loop.sock_recvfrom(self.home, 65536), 10)
        self.assertEqual((data, src[1]), (payload, self.reactor[1]))

        # A destination that is no address: logged, the reactor goes on.
        await self.driver.send({"send": "x", "ip": "not-an-address", "port": 9})
        await self.driver.wait_log("udp heartsend error: -1 1")
        await self.driver.send({"send": "again"})
        data, _ = await asyncio.wait_for(loop.sock_recvfrom(self.home, 65536), 10)
        self.assertEqual(data, b"again")

        # A restart gives a fresh socket, which receives from then on.
        await self.driver.send({"send": "restarted", "restart": True})
        data, src = await asyncio.wait_for(loop.sock_recvfrom(self.home, 65536), 10)
        self.assertEqual(data, b"restarted")
        self.reactor = src
        a = self.make_socket()
        self.to_reactor(a, get("/after-restart"))
        self.assertEqual((await self.message())["url"], "/after-restart")

        alive = await self.driver.ask({"cmd": "alive"}, "alive")
        self.assertTrue(alive["alive"] and alive["running"])
        await self.driver.ask({"cmd": "stop"}, "stopped")
        alive = await self.driver.ask({"cmd": "alive"}, "alive")
        self.assertFalse(alive["running"])
        self.assertEqual(await self.driver.close(), 0)


if __name__ == "__main__":
    unittest.main()
