#!/usr/bin/env bash
# Screenshots of the camera view under Xvfb 1920x1080 (CJK fonts from
# fonts-wqy-microhei), for a look by eye:
#   live_one_camera.png, four_cameras.png, result_ng_overlay.png,
#   result_picture_ng.png, template_page.png, region_drag_rectangle.png,
#   region_polygon_panel.png, region_ring_panel.png, region_panel_japanese.png
#
#   tools/cameraview-shots/render.sh [BUILD_DIR] [OUT_DIR] [--lang N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/cameraview-shots}")"
shift $(( $# > 2 ? 2 : $# ))
tool="$build/tools/cameraview-shots/mold_cameraview_shots"
[ -x "$tool" ] || cmake --build "$build" --target mold_cameraview_shots

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

xvfb_or_offscreen

"$tool" --out "$out" --stage "$build/stage" "$@"
