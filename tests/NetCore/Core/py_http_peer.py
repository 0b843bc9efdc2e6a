#!/usr/bin/env python3
"""Small HTTP/1.1 peer for the client-reactor tests, on python's http.server.

Prints the port it listens on (loopback, chosen by the system), then serves:
  /echo  - replies {"code":0,"msg":"OK","result":{"echo": <request json>}}
           and echoes the request's User-Agent as its own;
  /slow  - the same after 1.5 s;
  /other - replies at once, but with a User-Agent of its own.
"""
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            req = json.loads(raw) if raw else {}
        except ValueError:
            req = {}
        agent = self.headers.get("User-Agent", "")
        path = self.path.split("?")[0]
        if path == "/slow":
            time.sleep(1.5)
        if path == "/other":
            agent = "somebody-else"
        body = json.dumps({"code": 0, "msg": "OK", "result": {"echo": req}}).encode()
        self.send_response(200)
        self.send_header("User-Agent", agent)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
