#!/usr/bin/env bash
# Screenshots of the settings window under Xvfb 1920x1080 (CJK fonts from
# fonts-wqy-microhei), for a look by eye: standard_page{0,1,3,4,5}_{zh,en}.png,
# standard_simple_{zh,en}.png, multidet_page{0,3}_{zh,en}.png, records_{zh,en}.png,
# box_<action>_{zh,en}.png, network_{zh,en}.png, network_card_{zh,en}.png; with
# "update" the version library and its download question,
# update{,_question}_{zh,en,tw,ja}.png; with
# --screen NAME [--language N] one settings sub-screen alone (see main.cpp).
#
#   tools/settings-shots/render.sh [BUILD_DIR] [OUT_DIR] [--display :N] [--screen NAME [--language N]]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/xvfb.sh"
build="${1:-$root/build}"
out="$(realpath -m "${2:-$build/settings-shots}")"
shift $(( $# > 2 ? 2 : $# ))
display=""
mode=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display="$2"; shift 2 ;;
    update) mode=update; shift ;;
    --screen|--language) extra+=("$1" "$2"); shift 2 ;;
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

if [ "$mode" = update ]; then
  tree="$(mktemp -d)"
  trap 'cleanup; rm -rf "$tree"' EXIT INT TERM
  # Category names of several lengths: each title shows whole.
  for f in catA/V17/V17_a.tar.gz catA/V17/v17b.gz catA/V17/x.tar Sample_North_Injection_Line/V17/V17_c.rar; do
    mkdir -p "$tree/monitor/$(dirname "$f")"; echo demo > "$tree/monitor/$f"
  done
  for i in $(seq -w 1 9); do mkdir -p "$tree/monitor/Mould_Shop_East/V17"; echo demo > "$tree/monitor/Mould_Shop_East/V17/V17_p$i.rar"; done
  coproc server { exec python3 -B "$root/tools/update-server/update_server.py" "$tree" --lifetime 120; }
  pids+=($server_PID)
  read -r _ port <&"${server[0]}"
  "$tool" --out "$out" --stage "$build/stage" --update-server "http://127.0.0.1:$port"
  exit
fi
"$tool" --out "$out" --stage "$build/stage" "${extra[@]}"
