#!/usr/bin/env python3
"""Checks that every area under src/ includes only areas on its own floor or
below it.

The floors run from the ground up; a new area is one more line in FLOORS.
An include is read as "<area>/..." (quoted form); includes of system and
library headers are not areas and are ignored. Exit status 1 and one line per
offending include ("file:line: <area> includes <upper area>") when an area
reaches up; 0 otherwise.

Usage: check_layers.py [SRC_DIR]   (default: src/ beside tools/)
"""
import os
import re
import sys

# Ground floor first.
FLOORS = [
    "Static",
    "platform",
    "lang",
    "records",
    "params",
    "regions",
    "camera",
    "detect",
    "NetCore",
    "toolkit",
    "cameraview",
    "app",
    "storage",
    "settings",
    "services",
]

# The program's entry point assembles every area (it registers the upper
# areas' hooks before the main window is built), so it may include them all.
ASSEMBLY_FILES = {
    os.path.join("app", "window", "main.cpp"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".cxx", ".inl")


def check(src_dir):
    level = {name: i for i, name in enumerate(FLOORS)}
    problems = []
    unknown = []
    for area in sorted(os.listdir(src_dir)):
        area_dir = os.path.join(src_dir, area)
        if not os.path.isdir(area_dir):
            continue
        if area not in level:
            unknown.append(area)
            continue
        for root, _dirs, files in os.walk(area_dir):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                if os.path.relpath(path, src_dir) in ASSEMBLY_FILES:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target in level and level[target] > level[area]:
                            rel = os.path.relpath(path, os.path.dirname(src_dir))
                            problems.append(f"{rel}:{lineno}: {area} includes {target}, which stands above it")
    for area in unknown:
        problems.append(f"src/{area}: area not listed in the floor table of tools/layering/check_layers.py")
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "src")
    src_dir = os.path.abspath(src_dir)
    if not os.path.isdir(src_dir):
        print(f"no such folder: {src_dir}", file=sys.stderr)
        return 2
    problems = check(src_dir)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} include(s) reach up")
        return 1
    print("layering: every area includes only its own floor or those below")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
