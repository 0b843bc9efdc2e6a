#!/usr/bin/env python3
"""Fake GVCP peers for the namespace tests (standard library only).

Every received datagram is printed as one JSON line on standard output:
  {"event": "recv", "src": "1.2.3.4", "sport": 12345, "dport": 3956, "hex": "..."}

device mode: fake devices answering a host-side client.
  fake_gvcp.py device CONFIG.json
  CONFIG: {"bind": "192.168.1.2",              # address the answers are sent from
           "devices": [{"tag", "ip", "netmask", "gateway", "mac"}, ...],
           "extras": true}                      # also send malformed answers
  Listens on port 3956. A discovery command is answered with one 224-byte
  acknowledgement per device (the requester is the command's sender); a
  force-IP command naming one of the devices moves it and is answered with a
  64-byte acknowledgement. Prints {"event": "ready"} once listening.

host mode: a fake host driving a device-side responder.
  fake_gvcp.py host BIND_IP LISTEN_MS EXPECT HEX [HEX ...]
  Listens on port 10400, sends each HEX datagram from BIND_IP to
  255.255.255.255:3956, then prints what arrives until EXPECT datagrams
  came (0: no limit) or LISTEN_MS passed.
"""

import json
import socket
import struct
import sys
import time

BROADCAST = "255.255.255.255"
DEVICE_PORT = 3956
HOST_PORT = 10400


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def recv_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("", port))
    return s


def send_socket(bind_ip):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((bind_ip, 0))
    return s


def ip_bytes(text):
    return socket.inet_aton(text)


def ip_text(raw):
    return socket.inet_ntoa(raw)


def field(text, width):
    raw = text.encode("latin-1")[:width]
    return raw + b"\0" * (width - len(raw))


def mac_bytes(text):
    return bytes(int(p, 16) for p in text.split(":"))


def ack_header(ack, length):
    return struct.pack(">HHHH", 0, ack, length, 1)


def discovery_payload(dev, requester):
    return (mac_bytes(dev["mac"]) + b"\0\0" + ip_bytes(requester) + ip_bytes(dev["ip"])
            + ip_bytes(dev["netmask"]) + ip_bytes(dev["gateway"]) + field("GEV", 32)
            + field("KXN-RT517-83KD", 32) + field("V2.8.6 180210 143913", 32)
            + field("KXN MONITOR", 48) + field(dev["tag"], 32) + b"\0" * 16)


def run_device(config_path):
    with open(config_path) as f:
        cfg = json.load(f)
    rx = recv_socket(DEVICE_PORT)
    tx = send_socket(cfg["bind"])
    devices = cfg["devices"]
    emit({"event": "ready"})
    while True:
        data, (src, sport) = rx.recvfrom(4096)
        emit({"event": "recv", "src": src, "sport": sport, "dport": DEVICE_PORT,
              "hex": data.hex()})
        if len(data) < 8 or data[0] != 0x42:
            continue
        command, length = struct.unpack(">HH", data[2:6])
        if command == 0x0002:
            for dev in devices:
                payload = discovery_payload(dev, src)
                tx.sendto(ack_header(3, 216) + payload, (BROADCAST, HOST_PORT))
            if cfg.get("extras"):
                send_extras(tx, src)
        elif command == 0x0004 and len(data) >= 64:
            p = data[8:64]
            tag = p[24:56].split(b"\0")[0].decode("latin-1")
            for dev in devices:
                if dev["tag"] == tag:
                    dev["ip"], dev["netmask"], dev["gateway"] = (
                        ip_text(p[12:16]), ip_text(p[16:20]), ip_text(p[20:24]))
                    ack = (mac_bytes(dev["mac"]) + b"\0\0" + ip_bytes(src) + ip_bytes(dev["ip"])
                           + ip_bytes(dev["netmask"]) + ip_bytes(dev["gateway"])
                           + field(dev["tag"], 32))
                    tx.sendto(ack_header(5, 56) + ack, (BROADCAST, HOST_PORT))


def send_extras(tx, requester):
    """Answers a careful client must not take as devices."""
    # Shorter than a header.
    tx.sendto(b"\0\0\0\x03\0", (BROADCAST, HOST_PORT))
    # A discovery acknowledgement whose length word claims more than it holds:
    # the tag field is cut after 22 of its characters.
    dev = {"tag": "SC_#malformed_0000000000000000000"[:32], "ip": "192.168.1.99",
           "netmask": "255.255.255.0", "gateway": "192.168.1.1", "mac": "02:00:00:00:00:99"}
    full = ack_header(3, 216) + discovery_payload(dev, requester)
    tx.sendto(full[:198], (BROADCAST, HOST_PORT))
    # A clock acknowledgement: not a discovery answer.
    tx.sendto(ack_header(0x83, 16) + struct.pack("<IIq", 1, 0, 0), (BROADCAST, HOST_PORT))
    # A longer payload than a discovery answer has: its first 216 bytes count.
    dev = {"tag": "SC_#oversized_20260101_000000000", "ip": "192.168.1.70",
           "netmask": "255.255.255.0", "gateway": "192.168.1.1", "mac": "02:00:00:00:00:70"}
    tx.sendto(ack_header(3, 300) + discovery_payload(dev, requester) + b"\xee" * 84,
              (BROADCAST, HOST_PORT))


def run_host(bind_ip, listen_ms, expect, hexes):
    rx = recv_socket(HOST_PORT)
    rx.settimeout(0.05)
    tx = send_socket(bind_ip)
    for h in hexes:
        tx.sendto(bytes.fromhex(h), (BROADCAST, DEVICE_PORT))
        time.sleep(0.02)
    got = 0
    end = time.monotonic() + listen_ms / 1000.0
    while time.monotonic() < end and (expect == 0 or got < expect):
        try:
            data, (src, sport) = rx.recvfrom(4096)
        except socket.timeout:
            continue
        got += 1
        emit({"event": "recv", "src": src, "sport": sport, "dport": HOST_PORT,
              "hex": data.hex()})
    emit({"event": "done", "count": got})


def main(argv):
    if len(argv) >= 3 and argv[1] == "device":
        run_device(argv[2])
    elif len(argv) >= 5 and argv[1] == "host":
        run_host(argv[2], int(argv[3]), int(argv[4]), argv[5:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
