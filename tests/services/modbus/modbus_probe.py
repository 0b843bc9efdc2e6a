#!/usr/bin/env python3
"""Plant-controller side of the Modbus end-to-end test, run inside the
monitor's network namespace: python3-pymodbus requests and raw-socket
exchanges with 127.0.0.1:PORT. Prints one JSON object.

Usage: modbus_probe.py PORT read|refusals|clear4|clear37|framing|headers|limit
"""
import json
import select
import socket
import sys
import time

PORT = int(sys.argv[1])
READ = bytes.fromhex("000100000006010300000004")


def connect(source=None):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=3,
                                 source_address=(source, 0) if source else None)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def receive(s, n, timeout=3.0):
    s.settimeout(timeout)
    out = b""
    try:
        while len(out) < n:
            part = s.recv(n - len(out))
            if not part:
                break
            out += part
    except socket.timeout:
        pass
    return out


def closed(s, timeout=3.0):
    """True when the server closes without sending anything."""
    s.settimeout(timeout)
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def closed_now(s):
    """True when the server has closed by now (looks without waiting)."""
    s.setblocking(False)
    try:
        return s.recv(1, socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


def wait_closed(socks, count, hang=30.0):
    """Waits until count of socks are closed by the server (the deadline only
    ends a hung probe); returns how many are."""
    end = time.monotonic() + hang
    while True:
        shut = [s for s in socks if closed_now(s)]
        left = [s for s in socks if s not in shut]
        if len(shut) >= count or not left or time.monotonic() > end:
            return len(shut)
        select.select(left, [], [], max(0.0, end - time.monotonic()))


def client():
    from pymodbus.client import ModbusTcpClient
    c = ModbusTcpClient("127.0.0.1", port=PORT, timeout=3)
    assert c.connect()
    return c


def code(reply):
    return getattr(reply, "exception_code", None) if reply.isError() else 0


def clear(c, start, values, tries=30):
    """Writes the clear command; sends it again while the monitor answers
    "server device failure" (4: the panel did not take the clear in time and
    nothing was cleared), as a master does. Returns the last answer's code
    and how many writes it took."""
    for n in range(1, tries + 1):
        answer = code(c.write_registers(start, values, slave=1))
        if answer != 4:
            break
    return answer, n


def main():
    what = sys.argv[2]
    out = {}
    if what == "read":
        c = client()
        out["registers"] = c.read_holding_registers(0, 4, slave=1).registers
        c.close()
    elif what == "refusals":
        c = client()
        out["function6"] = code(c.write_register(4, 1, slave=1))
        out["start5"] = code(c.write_registers(5, [1], slave=1))
        out["value2"] = code(c.write_registers(4, [2], slave=1))
        out["after"] = c.read_holding_registers(0, 4, slave=1).registers
        c.close()
    elif what == "clear4":
        c = client()
        out["clear"], out["writes"] = clear(c, 4, [1])
        out["after"] = c.read_holding_registers(0, 4, slave=1).registers
        c.close()
    elif what == "clear37":
        c = client()
        out["clear"], out["writes"] = clear(c, 3, [7, 1])
        out["after"] = c.read_holding_registers(0, 4, slave=1).registers
        c.close()
    elif what == "framing":
        s = connect()
        s.sendall(READ[:9])
        out["partial"] = receive(s, 17, 0.3).hex()
        s.sendall(READ[9:])
        out["rest"] = receive(s, 17).hex()
        s.sendall(READ + bytes.fromhex("000200000006010300020002"))
        out["two"] = receive(s, 17 + 13).hex()
        for b in READ:
            s.sendall(bytes([b]))
            time.sleep(0.002)
        out["bytewise"] = receive(s, 17).hex()
        out["more"] = receive(s, 1, 0.2).hex()
        s.close()
    elif what == "headers":
        for name, frame in (("protocol1", "000100010006010300000004"), ("length0", "000100000000010300000004"),
                            ("length300", "0001000001 2c010300000004".replace(" ", ""))):
            s = connect()
            s.sendall(bytes.fromhex(frame))
            out[name] = closed(s)
            s.close()
    elif what == "limit":
        # 65 silent connections from one address keep 16 places; a
        # controller from another address is served at once beside them.
        socks = [connect() for _ in range(65)]
        other = connect("127.0.0.2")
        other.sendall(READ)
        out["other_served"] = len(receive(other, 17, 20.0)) == 17
        out["closed"] = wait_closed(socks, 49)
        served = 0
        for s in socks:
            if not closed_now(s):
                s.setblocking(True)
                s.sendall(READ)
                served += len(receive(s, 17)) == 17
        out["served"] = served
        for s in socks + [other]:
            s.close()
    print(json.dumps(out))


if __name__ == "__main__":
    main()
