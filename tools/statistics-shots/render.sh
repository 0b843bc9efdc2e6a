#!/usr/bin/env bash
# Screenshots of the statistics screens under Xvfb 1920x1080 in simplified
# Chinese and English (CJK fonts from fonts-wqy-microhei), for a look by eye:
#   <out>/zh/*.png and <out>/en/*.png (see main.cpp for the list)
#
#   tools/statistics-shots/render.sh [BUILD_DIR] [OUT_DIR]
# MOLD_XVFB_DISPLAY=:N uses that display number instead of the first free one.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/statistics-shots}")"
tool="$build/tools/statistics-shots/mold_statistics_shots"
[ -x "$tool" ] || cmake --build "$build" --target mold_statistics_shots

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [ -n "${MOLD_XVFB_DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  Xvfb "$MOLD_XVFB_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${MOLD_XVFB_DISPLAY#:}" ] && break; sleep 0.1; done
  export DISPLAY="$MOLD_XVFB_DISPLAY" QT_QPA_PLATFORM=xcb
  unset QT_QPA_PLATFORM_PLUGIN_PATH
else
  xvfb_or_offscreen
fi

"$tool" --out "$out/zh" --lang 0
"$tool" --out "$out/en" --lang 1
