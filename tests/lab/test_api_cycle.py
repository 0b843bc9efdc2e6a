#!/usr/bin/env python3
"""The real monitor keeps cutting and releasing the clamp while a client of
its HTTP interface loops over the heaviest requests: records of
0001-01-01..9999-12-31 and of a year of a busy machine (4,320 records a day),
production counts of that year, the clock, and camera indices that are no
whole numbers in range. Every cycle is cut (output word seen), released and
counted; every request is answered, in full; the year's reply leaves the
monitor's memory where it was. Behaviour only: no figure of time is judged
here (tools/api-cycle-load measures them).

Usage: test_api_cycle.py BUILD_DIR [unittest arguments]
"""
import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "api-cycle-load"))

import apicycle  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SHOTS = os.environ.get("MOLD_LAB_SHOTS", os.path.join(BUILD, "lab-shots"))
MIB = 1024
HEAVY = ("records-all", "records-year", "count-year", "clock")


class ApiCycleTest(unittest.TestCase):
    def test_cycles_go_on_beside_a_heavy_client(self):
        with apicycle.new_lab(BUILD) as lab:
            days = apicycle.make_year(lab)
            lab.start()
            pid = apicycle.monitor_pid(lab)
            cycles = 0
            for _ in range(2):
                apicycle.run_cycle(lab)
                cycles += 1
            rss_before = apicycle.memory_kib(pid)[0]

            # Cycles run until the client has answered every kind of request
            # at least once, and records of the year twice.
            client = apicycle.Client(lab, days)
            names = {r[0] for r in apicycle.requests(days)}

            def enough(answers):
                seen = {a["name"] for a in answers}
                year = [a for a in answers if a["name"] == "records-year"]
                return seen == names and len(year) >= 2

            while not enough(client.answers()):
                # The pulse comes while the monitor works on a request that
                # grows with its input (as far as the client can tell).
                lab.wait_until(lambda: client.in_flight() in HEAVY, 120, "a heavy request under way")
                apicycle.run_cycle(lab, timeout=120)
                cycles += 1
                self.assertLess(cycles, 400, "the client answered too little: %s" % client.answers()[-3:])
            answers = client.stop()
            apicycle.run_cycle(lab)
            cycles += 1
            rss_after = apicycle.memory_kib(pid)[0]
            lab.screenshot(os.path.join(SHOTS, "api-cycle-after.png"))

            # Every cycle counted, in count.ini and in the interface.
            self.assertEqual(apicycle.count_cycles(lab), cycles)
            status, _, body = lab.http("POST", 10100, "/v18/http/get_product_infos", {})
            self.assertEqual(status, 200)
            self.assertIn('"detect_all":%d' % cycles, body.decode())

            # Every request answered, in full.
            year_rows = apicycle.DAYS * apicycle.RECORDS_A_DAY
            for a in answers:
                self.assertNotIn("error", a, a)
                self.assertEqual(a["status"], 200, a)
                if a["name"] == "records-year":
                    self.assertTrue(a["shape"], a)
                    self.assertEqual(a["rows"], year_rows, a)
                elif a["name"] == "records-all":
                    self.assertTrue(a["shape"], a)
                    # The year and the rows of today's RECORD.db.
                    self.assertGreater(a["rows"], year_rows, a)
                elif a["name"] == "count-year":
                    self.assertEqual(sorted(a["result"]), ["detect_all", "detect_all_detail", "detect_ng",
                                                          "detect_ng_detail", "device_id", "device_sn",
                                                          "every_detect"], a)
                elif a["name"] == "clock":
                    self.assertEqual(a["result"], {"result": "success"})
                elif a["name"].startswith("camera-"):
                    self.assertEqual(a["result"], {"errorstring": "参数错误"}, a)
            self.assertTrue(any("date -s" in line for line in lab.command_log()))

            # A reply of well over 100 MB leaves the monitor's memory where it
            # was (within a fraction of that reply).
            year_bytes = max(a["bytes"] for a in answers if a["name"] == "records-year")
            self.assertGreater(year_bytes, 100 * MIB * 1024)
            self.assertLess(rss_after - rss_before, 64 * MIB,
                            "RSS %d KiB before, %d KiB after" % (rss_before, rss_after))

            # Stopped while it builds a year's reply, the monitor still ends
            # in order: the query gives up, its thread is joined.
            Client = apicycle.Client
            late = Client(lab, days, tag="late")
            lab.wait_until(lambda: apicycle.memory_kib(pid)[0] > rss_after + 50 * MIB, 120,
                           "the first reply being built")
            lab.stop()
            late.proc.wait(timeout=60)
        self.assertEqual(lab.monitor_exit, 128 + signal.SIGINT, "stopped in order by SIGINT, not killed")


if __name__ == "__main__":
    unittest.main()
