#!/usr/bin/env python3
"""Stand-in for the network set-up script ./cnt_net/zelnet_upnetcard.py.

MOLD_NET_ETC=<dir> stands for /etc (default /etc):
  <etc>/netplan/netplan_prejson.txt   wired cards {"netcard_info": [...]}
  <etc>/netplan/wifi_prejson.txt      wireless cards
  <etc>/network/pyreport.txt          what the last run did

Wired file missing: only reads. Both files are written from what the kernel
lists (ip -j addr / ip -j route): name, address, netmask, gateway, MAC,
"describe" LAN or WLAN, "describe_netplan" the interface name, "status" the
operstate.

Wired file present: applies the cards with "ip" (static addresses, link up or
down by "use", a default route per gateway with a lower metric for the
priority card; DHCP cards keep their address), fills "status" and writes the
files back. This changes interfaces, so it refuses (exit 3) unless it runs in
a private network namespace (not PID 1's, or one listed in /run/netns). It
never writes resolv.conf.
"""

import ipaddress
import json
import os
import subprocess
import sys

PRIORITY_METRIC = 50
METRIC = 100


def etc_dir():
    return os.environ.get("MOLD_NET_ETC") or "/etc"


def paths():
    etc = etc_dir()
    return (os.path.join(etc, "netplan", "netplan_prejson.txt"),
            os.path.join(etc, "netplan", "wifi_prejson.txt"),
            os.path.join(etc, "network", "pyreport.txt"))


def ip_json(*args):
    try:
        out = subprocess.run(["ip", "-j"] + list(args), capture_output=True, text=True,
                             timeout=10).stdout
        return json.loads(out or "[]")
    except (OSError, ValueError, subprocess.SubprocessError):
        return []


def ip(*args, log):
    r = subprocess.run(["ip"] + list(args), capture_output=True, text=True, timeout=10)
    log.append("ip %s -> %d %s" % (" ".join(args), r.returncode, r.stderr.strip()))
    return r.returncode == 0


def write_whole(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def write_cards(path, cards):
    write_whole(path, json.dumps({"netcard_info": cards}, indent=4, sort_keys=True,
                                 ensure_ascii=False) + "\n")


def is_wireless(name):
    return os.path.isdir("/sys/class/net/%s/wireless" % name)


def operstate(name):
    for link in ip_json("link", "show", "dev", name):
        return link.get("operstate", "")
    return ""


def gateways():
    found = {}
    for route in ip_json("route", "show", "default"):
        if "gateway" in route and "dev" in route:
            found.setdefault(route["dev"], route["gateway"])
    return found


def list_cards():
    gws = gateways()
    wired, wifi = [], []
    for link in ip_json("addr"):
        name = link.get("ifname", "")
        if not name or name == "lo":
            continue
        inet = [a for a in link.get("addr_info", []) if a.get("family") == "inet"]
        card = {"name": name, "mac": link.get("address", ""), "address": "", "netmask": "",
                "gateway": gws.get(name, ""), "dns": "", "isdhcp": False,
                "ispriority": False, "iswifi": is_wireless(name),
                "status": link.get("operstate", ""), "describe_netplan": name}
        if inet:
            net = ipaddress.ip_network("0.0.0.0/%d" % inet[0].get("prefixlen", 0))
            card["address"] = inet[0].get("local", "")
            card["netmask"] = str(net.netmask)
            card["isdhcp"] = bool(inet[0].get("dynamic", False))
        card["describe"] = "WLAN" if card["iswifi"] else "LAN"
        if card["iswifi"]:
            card.update({"use": True, "hotname": "", "passwd": ""})
            wifi.append(card)
        else:
            wired.append(card)
    return wired, wifi


def private_namespace():
    try:
        mine = os.stat("/proc/self/ns/net").st_ino
    except OSError:
        return False
    try:
        if os.stat("/proc/1/ns/net").st_ino != mine:
            return True
    except OSError:
        pass
    try:
        for entry in os.listdir("/run/netns"):
            try:
                if os.stat(os.path.join("/run/netns", entry)).st_ino == mine:
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


def read_cards(path):
    try:
        with open(path, encoding="utf-8") as f:
            cards = json.load(f).get("netcard_info", [])
        return [c for c in cards if isinstance(c, dict)]
    except (OSError, ValueError, AttributeError):
        return []


def prefix_of(mask):
    try:
        return ipaddress.ip_network("0.0.0.0/" + mask).prefixlen
    except ValueError:
        return 24


def apply_card(card, present, log):
    name = card.get("name", "")
    if name not in present:
        return
    if card.get("iswifi") and card.get("use") is False:
        ip("link", "set", "dev", name, "down", log=log)
        return
    ip("link", "set", "dev", name, "up", log=log)
    address = card.get("address", "")
    if not card.get("isdhcp") and address and address != "0.0.0.0":
        ip("addr", "flush", "dev", name, "scope", "global", log=log)
        ip("addr", "add", "%s/%d" % (address, prefix_of(card.get("netmask", ""))),
           "dev", name, log=log)
    gateway = card.get("gateway", "")
    if gateway and gateway != "0.0.0.0":
        metric = PRIORITY_METRIC if card.get("ispriority") else METRIC
        for route in ip_json("route", "show", "default", "dev", name):
            ip("route", "del", "default", "dev", name,
               *(("metric", str(route["metric"])) if "metric" in route else ()), log=log)
        ip("route", "replace", "default", "via", gateway, "dev", name, "metric", str(metric),
           log=log)


def main():
    wired_path, wifi_path, report_path = paths()
    if not os.path.exists(wired_path):
        wired, wifi = list_cards()
        write_cards(wired_path, wired)
        write_cards(wifi_path, wifi)
        write_whole(report_path, "listed %d wired, %d wireless\n" % (len(wired), len(wifi)))
        return 0
    if not private_namespace():
        sys.stderr.write("zelnet_upnetcard: refusing to change the interfaces outside a "
                         "private network namespace\n")
        return 3
    present = {l.get("ifname") for l in ip_json("link")}
    log = []
    files = [(wired_path, read_cards(wired_path)), (wifi_path, read_cards(wifi_path))]
    # The priority card last, so that its route is the newest of equal ones.
    for _, cards in files:
        for card in sorted(cards, key=lambda c: bool(c.get("ispriority"))):
            apply_card(card, present, log)
    for path, cards in files:
        for card in cards:
            name = card.get("name", "")
            card["status"] = operstate(name)
            if not card.get("describe", "").endswith("(%s)" % name):
                card["describe_netplan"] = name
        write_cards(path, cards)
    write_whole(report_path, "\n".join(log) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
