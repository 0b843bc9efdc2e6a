#!/usr/bin/env python3
"""The floor check passes on the real tree and names file and line when a
lower area includes an upper one."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(ROOT, "tools", "layering", "check_layers.py")
SRC = os.path.join(ROOT, "src")


def run(src):
    return subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class CheckLayers(unittest.TestCase):
    def test_real_tree_passes(self):
        r = run(SRC)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_cases(self):
        cases = [
            # (files, expected exit, expected text in output)
            ({"params/A.cpp": '#include "lang/LanguageTable.h"\n'}, 0, ""),
            ({"app/W.cpp": '#include "cameraview/CammerWidget.h"\n#include <QString>\n'}, 0, ""),
            ({"regions/R.cpp": '#include <vector>\n\n  #  include "app/window/ZaZoDadada.h"\n'},
             1, "src/regions/R.cpp:3: regions includes app"),
            ({"lang/L.h": '#include "records/OperationRecords.h"\n'}, 1, "src/lang/L.h:1: lang includes records"),
            ({"toolkit/sub/T.cpp": '#include "services/Hub.h"\n'}, 1, "src/toolkit/sub/T.cpp:1: toolkit includes services"),
            ({"gadgets/G.cpp": "int x;\n"}, 1, "src/gadgets: area not listed"),
            # the entry point assembles every area; a sibling of it does not
            ({"app/window/main.cpp": '#include "services/hub/Hub.h"\n'}, 0, ""),
            ({"app/window/Other.cpp": '#include "services/hub/Hub.h"\n'}, 1, "src/app/window/Other.cpp:1: app includes services"),
            # a folder of the same name inside an area is not an area include
            ({"storage/S.cpp": '#include "ResultSlots.h"\n'}, 0, ""),
        ]
        for files, code, text in cases:
            with self.subTest(files=files), tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, "src")
                for rel, content in files.items():
                    write(src, rel, content)
                r = run(src)
                self.assertEqual(r.returncode, code, r.stdout)
                self.assertIn(text, r.stdout)


if __name__ == "__main__":
    unittest.main()
