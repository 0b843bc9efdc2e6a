#!/usr/bin/env python3
"""The network screen on the real monitor: the settings window's network
button opens the dialog over the cards of the monitor's own namespace, and
its OK button saves the service options into cnt_net/config.json.

config.json failing under the OK (its rename fails with EIO through the I/O
error interposer, tools/io-errors): the operator is told (a box, and the
disk watch's record naming the network settings), the dialog stays open,
the HTTP interface switched on in the dialog does not start, and after a
restart the settings are what config.json says.

Usage: test_netscreen_lab.py BUILD_DIR
"""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "monitor-lab"))

from monitor_lab import DEADLINE, Lab, operator_text, record_text  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))
INTERPOSER = os.path.join(BUILD, "tools", "io-errors", "libmold_io_errors.so")

MENU, SETTINGS, NETWORK = (960, 700), (1800, 287), (810, 955)
DIALOG_OK = (1540, 90)
TILE_BORDER = (372, 210)  # the left border of the first card tile
# Screen boxes that change when the next screen state shows.
MENU_BOX = (1700, 265, 200, 50)       # the menu column's "系统参数"
TITLE_BOX = (700, 70, 520, 40)        # the settings window's title
DIALOG_BOX = (300, 60, 1300, 160)     # the network dialog's top with its OK
API_SWITCH = (1047, 222)              # the check box 是否开启API接口功能
BOX_CONFIRM = (960, 640)              # a message box's Confirm
DISK_FAILING, NAME_NETWORK, NOT_SAVED = 1672, 1855, 1925


def open_network_dialog(lab):
    for point, box, what in ((MENU, MENU_BOX, "the menu column"),
                             (SETTINGS, TITLE_BOX, "the settings window"),
                             (NETWORK, DIALOG_BOX, "the network dialog")):
        lab.tap_and_settle(point, box, what)


def api_on(lab):
    """Whether the HTTP interface is switched on: its port listens either
    way, its routes answer 403 while it is off."""
    status, _, _ = lab.http("POST", 10100, "/v18/http/get_product_infos", {})
    return status != 403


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

    @unittest.skipUnless(os.path.exists(INTERPOSER), "needs the I/O error interposer (target mold_io_errors)")
    def test_a_confirm_that_config_json_does_not_take_is_told_and_nothing_switches(self):
        with Lab(BUILD) as lab:
            lab.set_config(devicename="M1", device_workapifunc=False, companion_key="kept")
            control = lab.aux("io-errors")

            def fail_calls(words):
                with open(control + ".new", "w") as f:
                    f.write(words)
                os.replace(control + ".new", control)
            fail_calls("")
            lab.extra_env.update({"LD_PRELOAD": INTERPOSER, "MOLD_IO_ERRORS_DIR": lab.folder,
                                  "MOLD_IO_ERRORS_FILE": control})
            lab.start()
            stored = lab.config()
            self.assertFalse(api_on(lab), "the HTTP interface answers while switched off")
            open_network_dialog(lab)
            lab.tap_and_settle(API_SWITCH, (1030, 205, 35, 35), "the HTTP interface switched on in the dialog")
            fail_calls("rename:config.json")
            lab.tap(*DIALOG_OK)
            lab.wait_until(lab.message_box_shown, DEADLINE, "the save that failed told")
            lab.screenshot(os.path.join(SHOTS, "network-not-saved.png"))
            told = record_text(DISK_FAILING, 0).replace("%1", operator_text(NAME_NETWORK, 0))
            lab.wait_until(lambda: told in [r[2] for r in lab.records()], DEADLINE,
                           "the disk watch's record of the network settings not stored")
            self.assertEqual(lab.config(), stored, "config.json changed")
            self.assertFalse(api_on(lab), "the HTTP interface switched on though config.json keeps it off")
            # The boxes answered, the dialog is still there for another OK.
            lab.wait_until(lambda: not lab.message_box_shown() or lab.tap(*BOX_CONFIRM), DEADLINE,
                           "the boxes answered")
            r, g, b = lab.pixel(*DIALOG_OK)
            self.assertTrue(g > 150 and r < 200 and b < 150, ("the dialog's OK is gone", (r, g, b)))
            lab.screenshot(os.path.join(SHOTS, "network-not-saved-dialog-open.png"))
            # A restart with the disk well: the settings as config.json says.
            lab.restart_monitor(before_restart=lambda: fail_calls(""))
            self.assertEqual(lab.config()["device_workapifunc"], False)
            self.assertFalse(api_on(lab), "the HTTP interface answers after the restart")


if __name__ == "__main__":
    unittest.main()
