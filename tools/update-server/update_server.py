#!/usr/bin/env python3
"""Stand-in update server: serves a folder tree over HTTP with directory
listings in the form the version library reads (CR LF line ends, "<hr>"
tags, folder entries "name/" then spaces and a date, file entries name,
spaces, date and size; well-formed XML once "<hr>" is removed).

    update_server.py ROOT [--lifetime S] [--slow PATH:SECONDS]...
                          [--cut PATH]... [--no-length PATH]...

Binds 127.0.0.1 on a free port, prints "port N" on its first line and ends
itself after --lifetime seconds (default 60). PATH is a URL path such as
"/monitor/" or "/monitor/catA/V17/V17_a.tar.gz".
  --slow PATH:SECONDS  waits that long before answering PATH
  --cut PATH           sends the full Content-Length, then closes after half
                       the body
  --no-length PATH     sends no Content-Length (the end of the connection
                       ends the body)
"""
import argparse
import html
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def listing(url_path, folder):
    stamp = "01-Jan-2024 10:00"
    lines = []
    for name in sorted(os.listdir(folder)):
        full = os.path.join(folder, name)
        if os.path.isdir(full):
            label = name + "/"
            size = "-"
        else:
            label = name
            size = str(os.path.getsize(full))
        ref = urllib.parse.quote(label)
        lines.append('<a href="%s">%s</a>%s%s%s'
                     % (ref, html.escape(label), " " * max(1, 51 - len(label)), stamp, size.rjust(20)))
    title = html.escape(url_path)
    text = ("<html>\r\n<head><title>Index of %s</title></head>\r\n<body>\r\n"
            "<h1>Index of %s</h1><hr><pre><a href=\"../\">../</a>\r\n%s</pre><hr></body>\r\n</html>\r\n"
            % (title, title, "".join(line + "\r\n" for line in lines)))
    return text.encode("utf-8")


def make_handler(root, slow, cut, no_length):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            sys.stderr.write("update_server: " + (fmt % args) + "\n")

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if path in slow:
                time.sleep(slow[path])
            rel = os.path.normpath(urllib.parse.unquote(path)).lstrip("/")
            full = os.path.realpath(os.path.join(root, rel))
            if not (full == root or full.startswith(root + os.sep)) or not os.path.exists(full):
                return self.answer(404, b"not found\r\n", "text/plain", path)
            if os.path.isdir(full):
                if not path.endswith("/"):
                    self.send_response(301)
                    self.send_header("Location", path + "/")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return None
                return self.answer(200, listing(path, full), "text/html", path)
            with open(full, "rb") as f:
                body = f.read()
            return self.answer(200, body, "application/octet-stream", path)

        def answer(self, status, body, kind, path):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            if path in no_length:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if path in cut:
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.wfile.write(body)

    return Handler


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("--lifetime", type=float, default=60.0)
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--cut", action="append", default=[])
    parser.add_argument("--no-length", action="append", default=[])
    args = parser.parse_args(argv)
    slow = {}
    for item in args.slow:
        path, _, seconds = item.rpartition(":")
        slow[path] = float(seconds)
    root = os.path.realpath(args.root)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(root, slow, set(args.cut), set(args.no_length)))
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
