# Sourced by the tool scripts that need a screen (bash):
#   source "$root/tools/xvfb.sh"
#
# xvfb_start [LOG]
#   Starts a private Xvfb 1920x1080x24 (no TCP) on the first free display
#   from :90 to :140, its output to LOG (default: nowhere), in a session of
#   its own (Ctrl-C in the terminal does not reach it: the caller ends it
#   after the programs that use it), appends its pid to the caller's array
#   pids (the caller ends it), waits up to 30 s for its socket and exports
#   DISPLAY. Fails with a message when no display is free.
#
# xvfb_or_offscreen
#   Where Xvfb is installed, xvfb_start and QT_QPA_PLATFORM=xcb; else
#   QT_QPA_PLATFORM=offscreen. Either way Qt finds its own platform plug-ins
#   (QT_QPA_PLATFORM_PLUGIN_PATH is unset).

xvfb_start() {
  local log="${1:-/dev/null}" display="" n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; return 1; }
  # Scripts run without job control, so the background job is no process
  # group leader and setsid makes the new session in this very process: $!
  # is the server.
  setsid Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
  export DISPLAY="$display"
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
