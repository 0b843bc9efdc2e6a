#!/usr/bin/env bash
# Runs a test program on a private Xvfb 1920x1080x24 (the panel's screen):
#   under_xvfb.sh PROGRAM [ARGS...]
# Xvfb picks a free display itself and names it on a pipe (-displayfd), so
# tests that run side by side do not race for one. Xvfb ends with the script.
set -euo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }
dir="$(mktemp -d)"
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
if ! read -r number <"$dir/display"; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
"$@"
