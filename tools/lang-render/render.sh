#!/usr/bin/env bash
# Renders long operator texts in the four languages on a 1920x1080 virtual
# screen (Xvfb) with the panel's CJK fonts and writes a PNG per font.
#   tools/lang-render/render.sh [BUILD-DIR] [OUT-DIR]   (default OUT-DIR: $TMPDIR/lang-render)
# Needs the packages xvfb, fonts-wqy-microhei and fonts-wqy-zenhei; look at the
# pictures for boxes or blanks where characters should be.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
outdir="${2:-${TMPDIR:-/tmp}/lang-render}"
cmake --build "$build" --target mold_lang_render >/dev/null
mkdir -p "$outdir"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM
xvfb_start
export QT_QPA_PLATFORM=xcb
status=0
for font in "WenQuanYi Micro Hei" "WenQuanYi Zen Hei"; do
  png="$outdir/texts-$(echo "$font" | tr ' A-Z' '-a-z').png"
  "$build/tools/lang-render/mold_lang_render" "$png" "$font" || status=$?
done
exit $status
