#!/usr/bin/env bash
# Drives the real monitor under Xvfb with xdotool as an operator would: opens
# the settings from the menu, makes one edit on each of the system, camera,
# input/output (after the advanced code "4827" on the shuffled keypad) and
# advanced pages by clicks and keypad, confirms with YES, and checks that
# PARAM.db changed at exactly those four places and that the camera got the
# new exposure. Prints "1 passed, 0 failed" or "0 passed, 1 failed".
#
#   tools/settings-drive/drive.sh [BUILD_DIR] [--display :N] [--keep DIR]
#
# Without --display it takes $MOLD_DRIVE_DISPLAY, else the first free display
# from :90 on.
# Runs in a temporary installation folder (the staged files), with the
# simulated IO board and recorded shell commands. Needs Xvfb, xdotool,
# ImageMagick (import, convert) and sqlite3.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tools/settings-drive"
source "$root/tools/xvfb.sh"
build="$root/build"
display="${MOLD_DRIVE_DISPLAY:-}"
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) build="$1"; shift ;;
  esac
done
for tool in xdotool import convert sqlite3 Xvfb; do
  command -v "$tool" >/dev/null || { echo "settings-drive: $tool is missing" >&2; exit 2; }
done
build="$(cd "$build" && pwd)"
monitor="$build/src/app/window/mold_monitor"
iosim="$build/tools/iosim/mold_iosim"

work="$(mktemp -d /tmp/settings-drive.XXXXXX)"
pids=()
monitor_pid=""
cleanup() {
  if [ -n "$monitor_pid" ]; then
    kill -INT "$monitor_pid" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "$monitor_pid" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$monitor_pid" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$keep" ]; then mkdir -p "$keep"; cp -r "$work/." "$keep/"; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$display" ]; then
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY="$display"
else
  xvfb_start
fi
export QT_QPA_PLATFORM=xcb MOLD_RECORD_COMMANDS=1
unset QT_QPA_PLATFORM_PLUGIN_PATH

install="$work/install"
mkdir -p "$install"
cp -r "$build/stage/." "$install/"
"$iosim" --link "$install/ttyIO" --log "$work/iosim-outputs.log" >"$work/iosim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$install/ttyIO" ] && break; sleep 0.1; done
export MOLD_SERIAL_DEVICE="$install/ttyIO"

dump() { sqlite3 "$install/PARAM.db" "select name,value from sysparam order by name"; }
before="$(dump)"

cd "$install"
# On the panel the platform-plugin variable marks a real start-up; here it
# must not (no 15 s wait for cameras).
QT_QPA_PLATFORM_PLUGIN_PATH=/opt/Qt5.15.7/plugins/platforms "$monitor" >"$work/console.log" 2>&1 &
monitor_pid=$!
for _ in $(seq 100); do
  xdotool search --class mold_monitor >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 3

# shot NAME: a screenshot as NAME.png and NAME.ppm in the work folder.
shot() { import -window root "$work/$1.png"; convert "$work/$1.png" "ppm:$work/$1.ppm"; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.6}"; }
fail() { echo "settings-drive: $*" >&2; echo "0 passed, 1 failed"; exit 1; }

# Menu column, then "系统参数". A press on a view while all cameras are shown
# also shows that camera alone, and the settings edit the camera shown: press
# camera 1's view (top left in every grid).
click 400 300 1
click 1800 287 1.5

# System page: the product delay typed on the keypad (learning its fixed
# key order on the way), Confirm of the keypad.
click 623 204
click 623 204
shot system
ppm="$work/system.ppm"
python3 "$here/keypad.py" learn "$ppm" "$work/digits.json" || fail "no keypad on the system page"
for point in $(python3 "$here/keypad.py" click "$ppm" "$work/digits.json" 15 | tr ' ' ','); do
  click "${point%,*}" "${point#*,}" 0.3
done
read -r x y < <(python3 "$here/keypad.py" confirm "$ppm")
click "$x" "$y"

# Camera page: exposure +1.
click 510 955 1
click 774 219

# Input/output page: the advanced code on the shuffled keypad of the login
# box, then "停止检测时禁止合模".
click 1110 955 1
click 1002 450 0.8
shot login
ppm="$work/login.ppm"
for point in $(python3 "$here/keypad.py" click "$ppm" "$work/digits.json" 4827 | tr ' ' ','); do
  click "${point%,*}" "${point#*,}" 0.3
done
read -r x y < <(python3 "$here/keypad.py" confirm "$ppm")
click "$x" "$y" 1
click 1006 150

# Advanced page: "显示手动抓拍".
click 1410 955 1
click 1006 315

# Confirm, YES.
click 1710 955 1
shot question
click 799 640 1.5
shot closed

after="$(dump)"
# Positions (row:position) where the stored values differ.
changed="$(diff <(echo "$before") <(echo "$after") >/dev/null && true; python3 - "$before" "$after" <<'PY'
import sys
def rows(text):
    return {l.split("|", 1)[0]: l.split("|", 1)[1].split(" ") for l in text.splitlines() if "|" in l}
a, b = rows(sys.argv[1]), rows(sys.argv[2])
out = []
for name in sorted(b):
    old, new = a.get(name, []), b[name]
    for i in range(max(len(old), len(new))):
        if (old[i] if i < len(old) else None) != (new[i] if i < len(new) else None):
            out.append(f"{name}:{i + 1}={new[i] if i < len(new) else ''}")
print(" ".join(out))
PY
)"
echo "changed: $changed"
expected="exposeTime:1=31 system1:5=1 system7:4=1 trigInDelay:1=15"
[ "$changed" = "$expected" ] || fail "PARAM.db changed at '$changed', expected '$expected' (screens in ${keep:-a --keep folder})"
grep -q "SIMCAM0001 setExposeTime 31" "$install/Plugins/Cameras/simcamera.log" \
  || fail "the camera did not get the new exposure"
sqlite3 "$install/RECORD.db" "select remarks from RECORD where recordtype='set'" | grep -q . \
  || fail "no set record"
echo "settings-drive: the settings window saved all four edits"
echo "1 passed, 0 failed"
