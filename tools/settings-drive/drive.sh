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
    for _ in $(seq 300); do kill -0 "$monitor_pid" 2>/dev/null || break; sleep 0.1; done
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
  for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
  export DISPLAY="$display"
else
  xvfb_start "$work/xvfb.log"
fi
export QT_QPA_PLATFORM=xcb MOLD_RECORD_COMMANDS=1
unset QT_QPA_PLATFORM_PLUGIN_PATH

install="$work/install"
mkdir -p "$install"
cp -r "$build/stage/." "$install/"
"$iosim" --link "$install/ttyIO" --log "$work/iosim-outputs.log" >"$work/iosim.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do [ -e "$install/ttyIO" ] && break; sleep 0.05; done
export MOLD_SERIAL_DEVICE="$install/ttyIO"

dump() { sqlite3 "$install/PARAM.db" "select name,value from sysparam order by name"; }
before_all="$(dump)"

# shot NAME: a screenshot as NAME.png and NAME.ppm in the work folder.
shot() { import -window root "$work/$1.png"; convert "$work/$1.png" "ppm:$work/$1.ppm"; }
fail() {
  echo "settings-drive: $*" >&2
  if [ -n "$monitor_pid" ] && ! kill -0 "$monitor_pid" 2>/dev/null; then
    local status=0
    wait "$monitor_pid" 2>/dev/null || status=$?
    echo "settings-drive: the monitor had ended (status $status)" >&2
  fi
  if [ -s "$work/xvfb.log" ]; then
    echo "--- the X server's log (last lines) ---" >&2
    tail -n 15 "$work/xvfb.log" >&2
  fi
  if [ -f "$work/console.log" ]; then
    echo "--- the monitor's console (last lines) ---" >&2
    tail -n 15 "$work/console.log" >&2
  fi
  local log
  for log in "${install:-/nonexistent}"/cnt_net/workspace/log/LOG_*; do
    [ -f "$log" ] || continue
    echo "--- the monitor's log $(basename "$log") (last lines) ---" >&2
    tail -n 25 "$log" >&2
  done
  echo "0 passed, 1 failed"
  exit 1
}
# wait_for WHAT COMMAND...: runs COMMAND until it succeeds. The deadline only
# ends a drive that would otherwise hang.
wait_for() {
  local what="$1" end=$((SECONDS + 120))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "no $what within 120 s (screens in ${keep:-a --keep folder})"
    sleep 0.05
  done
}
# box X Y W H: a fingerprint of what the screen shows there.
box() { import -window root -crop "$3x$4+$1+$2" +repage -depth 8 rgb:- | md5sum; }
# rgb X Y: "R G B" of one screen pixel.
rgb() { import -window root -crop "1x1+$1+$2" +repage -depth 8 rgb:- | od -An -tu1; }
# settle X Y W H BEFORE WHAT: waits until the box differs from BEFORE and
# holds still between two looks.
settle() {
  local area=("$1" "$2" "$3" "$4") before="$5" last="" now
  settled() {
    now="$(box "${area[@]}")"
    [ "$now" != "$before" ] && [ "$now" = "$last" ] && return 0
    last="$now"
    return 1
  }
  wait_for "$6" settled
}
# The screen above the clock (it ticks at the bottom right).
FULL=(0 0 1920 990)
LAMPS=(0 995 620 85)            # the main window's lamps: no live picture
MENU_BOX=(1700 265 200 50)      # the menu column's "系统参数"
TITLE_BOX=(700 70 520 40)       # the settings window's title
PAGE_BOX=(100 120 1720 780)     # the settings window's page
QUESTION_BOX=(600 380 720 160)  # the choice box's text
click() { xdotool mousemove "$1" "$2" click 1; }
# click_settle X Y BOX... WHAT: a click, then the box shows something else.
click_settle() {
  local x="$1" y="$2" before
  before="$(box "$3" "$4" "$5" "$6")"
  click "$x" "$y"
  settle "$3" "$4" "$5" "$6" "$before" "$7"
}
# keypad NAME: a screenshot NAME with a keypad on it.
keypad_in() { shot "$1" && python3 "$here/keypad.py" locate "$work/$1.ppm" >/dev/null 2>&1; }
main_up() { local r g b; read -r r g b < <(rgb 20 320); [ "$b" -gt 150 ] && [ "$r" -lt 120 ]; }

cd "$install"
wait_for "answer from the X server on $DISPLAY" xdotool getdisplaygeometry
blank="$(box "${LAMPS[@]}")"
# On the panel the platform-plugin variable marks a real start-up; here it
# must not (no 15 s wait for cameras).
QT_QPA_PLATFORM_PLUGIN_PATH=/opt/Qt5.15.7/plugins/platforms "$monitor" >"$work/console.log" 2>&1 &
monitor_pid=$!
wait_for "monitor window" xdotool search --onlyvisible --class mold_monitor
# The help button turns blue once the splash has given way to the main window.
wait_for "main window" main_up
settle "${LAMPS[@]}" "$blank" "first paint of the main window"

# Menu column, then "系统参数". A press on a view while all cameras are shown
# also shows that camera alone, and the settings edit the camera shown: press
# camera 1's view (top left in every grid).
click_settle 400 300 "${MENU_BOX[@]}" "menu column"
click_settle 1800 287 "${TITLE_BOX[@]}" "settings window"

# System page: the product delay typed on the keypad (learning its fixed
# key order on the way), Confirm of the keypad.
before="$(box "${FULL[@]}")"
click 623 204
sleep 0.5 # two taps, not a double tap
click 623 204
settle "${FULL[@]}" "$before" "keypad on the system page"
wait_for "keypad on the system page" keypad_in system
ppm="$work/system.ppm"
python3 "$here/keypad.py" learn "$ppm" "$work/digits.json" || fail "no keypad on the system page"
for point in $(python3 "$here/keypad.py" click "$ppm" "$work/digits.json" 15 | tr ' ' ','); do
  click "${point%,*}" "${point#*,}"
done
read -r x y < <(python3 "$here/keypad.py" confirm "$ppm")
click_settle "$x" "$y" "${FULL[@]}" "keypad to close"

# Camera page: exposure +1.
click_settle 510 955 "${PAGE_BOX[@]}" "camera page"
click 774 219

# Input/output page: the advanced code on the shuffled keypad of the login
# box, then "停止检测时禁止合模".
click_settle 1110 955 "${PAGE_BOX[@]}" "login box of the input/output page"
before="$(box "${FULL[@]}")"
click 1002 450
settle "${FULL[@]}" "$before" "keypad of the login box"
wait_for "keypad of the login box" keypad_in login
ppm="$work/login.ppm"
for point in $(python3 "$here/keypad.py" click "$ppm" "$work/digits.json" 4827 | tr ' ' ','); do
  click "${point%,*}" "${point#*,}"
done
read -r x y < <(python3 "$here/keypad.py" confirm "$ppm")
click_settle "$x" "$y" "${PAGE_BOX[@]}" "input/output page"
click 1006 150

# Advanced page: "显示手动抓拍".
click_settle 1410 955 "${PAGE_BOX[@]}" "advanced page"
click 1006 315

# Confirm, YES.
click_settle 1710 955 "${QUESTION_BOX[@]}" "question"
shot question
click_settle 799 640 "${TITLE_BOX[@]}" "settings window to close"
shot closed

# Positions (row:position) where the stored values differ.
changes() {
  local after
  after="$(dump)"
  python3 - "$before_all" "$after" <<'PY'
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
}
expected="exposeTime:1=31 system1:5=1 system7:4=1 trigInDelay:1=15"
saved() { changed="$(changes)"; [ "$changed" = "$expected" ]; }
end=$((SECONDS + 120))
until saved || [ "$SECONDS" -ge "$end" ]; do sleep 0.05; done
echo "changed: $changed"
expected="exposeTime:1=31 system1:5=1 system7:4=1 trigInDelay:1=15"
[ "$changed" = "$expected" ] || fail "PARAM.db changed at '$changed', expected '$expected' (screens in ${keep:-a --keep folder})"
exposed() { grep -q "SIMCAM0001 setExposeTime 31" "$install/Plugins/Cameras/simcamera.log"; }
wait_for "new exposure at the camera" exposed
recorded() { sqlite3 "$install/RECORD.db" "select remarks from RECORD where recordtype='set'" | grep -q .; }
wait_for "set record" recorded
echo "settings-drive: the settings window saved all four edits"
echo "1 passed, 0 failed"
