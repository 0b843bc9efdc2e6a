#!/usr/bin/env python3
"""The network screen on the real monitor: the settings window's network
button opens the dialog over the cards of the monitor's own namespace, and
its OK button saves the service options into cnt_net/config.json.

Usage: test_netscreen_lab.py BUILD_DIR
"""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, Lab  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))

MENU, SETTINGS, NETWORK = (960, 700), (1800, 287), (810, 955)
DIALOG_OK = (1540, 90)
TILE_BORDER = (372, 210)  # the left border of the first card tile
# Screen boxes that change when the next screen state shows.
MENU_BOX = (1700, 265, 200, 50)       # the menu column's "系统参数"
TITLE_BOX = (700, 70, 520, 40)        # the settings window's title
DIALOG_BOX = (300, 60, 1300, 160)     # the network dialog's top with its OK


class NetworkScreenTest(unittest.TestCase):
    def test_dialog_shows_the_cards_and_saves_the_options(self):
        with Lab(BUILD) as lab:
            lab.set_config(devicename="M1", device_workvideo=True, companion_key="kept")
            lab.extra_env["MOLD_NET_ETC"] = lab.path("etc-net")
            own_cards = lab.isolation == "namespaces"
            if own_cards:
                os.makedirs(lab.path("etc-net", "netplan"))
                with open(lab.path("etc-net", "netplan", "netplan_prejson.txt"), "w") as f:
                    json.dump({"netcard_info": [{"name": "lab0", "address": "192.0.2.10",
                                                 "describe": "LAN"}]}, f)
            lab.start()
            if own_cards:
                # A card of the lab's own network namespace (its peer stays down).
                done = lab.run_in_ns(["ip", "link", "add", "lab0", "type", "veth",
                                      "peer", "name", "lab1"])
                self.assertEqual(done.returncode, 0)
            for point, box, what in ((MENU, MENU_BOX, "the menu column"),
                                     (SETTINGS, TITLE_BOX, "the settings window"),
                                     (NETWORK, DIALOG_BOX, "the network dialog")):
                lab.tap_and_settle(point, box, what)
            lab.wait_until(lambda: lab.pixel(*TILE_BORDER) != (0, 0, 0) or not own_cards, DEADLINE,
                           "the network dialog")
            lab.screenshot(os.path.join(SHOTS, "network.png"))
            if own_cards:
                r, g, b = lab.pixel(*TILE_BORDER)
                self.assertTrue(r > 200 and g < 60 and b < 60, (r, g, b))  # link down: red
            lab.tap(*DIALOG_OK)
            lab.wait_until(lambda: "videoapp_dir" in lab.config(), DEADLINE, "the options saved")
            config = lab.config()
            self.assertEqual(config["serverport"], "10432")
            self.assertEqual(config["companion_key"], "kept")
            self.assertEqual(config["devicename"], "M1")
            self.assertIs(config["device_workvideo"], True)
            self.assertIs(config["device_workapifunc"], False)
            self.assertIn("version", config)  # written at start-up, kept


if __name__ == "__main__":
    unittest.main()
