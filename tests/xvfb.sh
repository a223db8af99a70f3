# shellcheck shell=bash
# Sourced by tests/own_display and scripts/test.
#
# ovrel_start_xvfb [WRAPPER...]: starts Xvfb, run through WRAPPER when given,
# and sets xvfb_pid and DISPLAY (exported) once it takes connections; on
# failure prints the server's errors and returns 1. Xvfb picks a free display
# number itself (-displayfd), atomically against every other server starting
# at the same time: a number guessed from the lock files would race.
#
# -noreset: the server stays as it is between its clients' connections.
# Without GLX, which the program does not use: setting it up costs the first
# client a third of a second, on a server that may serve one test.
ovrel_start_xvfb() {
  local work number
  work=$(mktemp -d "${TMPDIR:-/tmp}/ovrel-display-XXXXXXXX") || return 1
  mkfifo "$work/display" || { rm -rf "$work"; return 1; }
  "$@" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -extension GLX \
    3>"$work/display" </dev/null >/dev/null 2>"$work/xvfb.err" &
  xvfb_pid=$!
  # The server writes its number once it takes connections; end of file
  # means it did not start.
  if ! read -r -t 30 number <"$work/display" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.err" >&2
    kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work"
  export DISPLAY=":$number"
}
