#!/usr/bin/env bash
# Screenshots of the settings window under Xvfb 1920x1080 (CJK fonts from
# fonts-wqy-microhei), for a look by eye: standard_page{0,1,3,4,5}_{zh,en}.png,
# standard_simple_{zh,en}.png, multidet_page{0,3}_{zh,en}.png, network_{zh,en}.png,
# network_card_{zh,en}.png
#
#   tools/settings-shots/render.sh [BUILD_DIR] [OUT_DIR] [--display :N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/settings-shots}")"
shift $(( $# > 2 ? 2 : $# ))
display=""
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
tool="$build/tools/settings-shots/mold_settings_shots"
[ -x "$tool" ] || cmake --build "$build" --target mold_settings_shots

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [ -n "$display" ]; then
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb
  unset QT_QPA_PLATFORM_PLUGIN_PATH
else
  xvfb_or_offscreen
fi

"$tool" --out "$out" --stage "$build/stage"
