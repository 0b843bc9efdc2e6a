# Sourced by the tool scripts that need a screen (bash):
#   source "$root/tools/xvfb.sh"
#
# xvfb_start [LOG]
#   Starts a private Xvfb 1920x1080x24 (no TCP) on the first free display
#   from :90 to :140, its output to LOG (default: nowhere), in a session of
#   its own (Ctrl-C in the terminal does not reach it: the caller ends it
#   after the programs that use it), appends its pid to the caller's array
#   pids (the caller ends it), waits until the server took the display and
#   accepts clients, and exports DISPLAY. Fails with a message when no
#   display is free.
#
# xvfb_or_offscreen
#   Where Xvfb is installed, xvfb_start and QT_QPA_PLATFORM=xcb; else
#   QT_QPA_PLATFORM=offscreen. Either way Qt finds its own platform plug-ins
#   (QT_QPA_PLATFORM_PLUGIN_PATH is unset).

xvfb_start() {
  local log="${1:-/dev/null}" n pid answer ready
  # Two scripts may pick the same free display at once: the server that does
  # not get the display's lock ends without writing its number to the
  # -displayfd pipe, and the next display is tried. Using the socket of a
  # display whose own server failed would mean drawing on another script's
  # screen, which goes away with that script.
  ready="$(mktemp -u /tmp/xvfb-ready.XXXXXX)"
  mkfifo "$ready" || { echo "xvfb_start: no pipe" >&2; return 1; }
  for n in $(seq 90 140); do
    # A server that is still ending has removed its lock and socket files
    # but holds its abstract socket, which clients try first: a new server
    # on that display would lose its clients to it, and the old one's exit
    # could still remove the new one's files.
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] \
      || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; then
      continue
    fi
    # Scripts run without job control, so the background job is no process
    # group leader and setsid makes the new session in this very process: $!
    # is the server.
    # -noreset: a server that resets when its last client leaves drops a
    # client connecting meanwhile (the monitor started again after a
    # screenshot).
    setsid Xvfb ":$n" -screen 0 1920x1080x24 -noreset -nolisten tcp -displayfd 3 3>"$ready" >"$log" 2>&1 &
    pid=$!
    answer=""
    read -r -t 60 answer <"$ready" || true
    if [ "$answer" = "$n" ] && kill -0 "$pid" 2>/dev/null; then
      pids+=("$pid")
      rm -f "$ready"
      export DISPLAY=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$ready"
  echo "no free X display" >&2
  return 1
}

xvfb_or_offscreen() {
  if command -v Xvfb >/dev/null; then
    xvfb_start || return 1
    export QT_QPA_PLATFORM=xcb
  else
    echo "Xvfb not found: rendering offscreen" >&2
    export QT_QPA_PLATFORM=offscreen
  fi
  unset QT_QPA_PLATFORM_PLUGIN_PATH
}
