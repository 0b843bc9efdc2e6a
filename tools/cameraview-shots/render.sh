#!/usr/bin/env bash
# Screenshots of the camera view under Xvfb 1920x1080 (CJK fonts from
# fonts-wqy-microhei), for a look by eye:
#   live_one_camera.png, four_cameras.png, result_ng_overlay.png,
#   result_picture_ng.png, template_page.png
#
#   tools/cameraview-shots/render.sh [BUILD_DIR] [OUT_DIR] [--lang N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/cameraview-shots}")"
shift $(( $# > 2 ? 2 : $# ))
tool="$build/tools/cameraview-shots/mold_cameraview_shots"
[ -x "$tool" ] || cmake --build "$build" --target mold_cameraview_shots

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if command -v Xvfb >/dev/null; then
  display=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY="$display" QT_QPA_PLATFORM=xcb
else
  echo "Xvfb not found: rendering offscreen" >&2
  export QT_QPA_PLATFORM=offscreen
fi
unset QT_QPA_PLATFORM_PLUGIN_PATH

"$tool" --out "$out" --stage "$build/stage" "$@"
