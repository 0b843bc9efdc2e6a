#!/usr/bin/env bash
# Renders long operator texts in the four languages on a 1920x1080 virtual
# screen (Xvfb) with the panel's CJK fonts and writes a PNG per font.
#   tools/lang-render/render.sh [BUILD-DIR] [OUT-DIR]   (default OUT-DIR: $TMPDIR/lang-render)
# Needs the packages xvfb, fonts-wqy-microhei and fonts-wqy-zenhei; look at the
# pictures for boxes or blanks where characters should be.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
outdir="${2:-${TMPDIR:-/tmp}/lang-render}"
cmake --build "$build" --target mold_lang_render >/dev/null
mkdir -p "$outdir"
status=0
for font in "WenQuanYi Micro Hei" "WenQuanYi Zen Hei"; do
  png="$outdir/texts-$(echo "$font" | tr ' A-Z' '-a-z').png"
  # xvfb-run starts its own server on a free display number and ends it.
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    "$build/tools/lang-render/mold_lang_render" "$png" "$font" || status=$?
done
exit $status
