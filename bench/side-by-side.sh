# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the side-by-side comparisons: the processes a comparison starts, kept in `pids` and
# ended by their ids, and its private Xvfb display.

pids=()

# Ends every process in pids, the last started first, and waits for them.
end_started() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# Starts a private Xvfb display with its files in folder $1, sets xvfb to its process id and
# exports DISPLAY; exits, saying so as $2 (the script's name), when it does not start.
start_display() {
  Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  xvfb=$!
  pids+=("$xvfb")
  local try
  for ((try = 0; ; try++)); do
    [ -s "$1/display" ] && break
    [ "$try" -lt 100 ] || { echo "$2: Xvfb did not start." >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=:$(cat "$1/display")
  export DISPLAY
}
