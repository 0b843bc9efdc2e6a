#!/usr/bin/env bash
# Renders toolkit widgets to PNG under Xvfb 1920x1080 (CJK fonts from
# fonts-wqy-microhei / fonts-wqy-zenhei), for a look by eye.
#
#   tools/widget-render/render.sh [BUILD_DIR] [OUT_DIR] [widget ...]
#
# Runs in a temporary installation folder: the staged one of the build when
# it has ./images/, else stand-in pictures. Widget names: see --list.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/widget-render}")"
shift $(( $# > 2 ? 2 : $# ))
tool="$build/tools/widget-render/mold_widget_render"
[ -x "$tool" ] || cmake --build "$build" --target mold_widget_render

work="$(mktemp -d /tmp/widget-render-XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT INT TERM

standin=--stand-in-images
if [ -d "$build/stage/images" ]; then
  cp -r "$build/stage/images" "$work/"
fi

xvfb_or_offscreen

cd "$work"
"$tool" --out "$out" $standin "$@"
echo "PNG files in $out"
