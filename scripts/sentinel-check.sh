#!/bin/sh
# Runs the whole test suite with HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, XDG_STATE_HOME and
# XDG_CACHE_HOME on empty folders of its own, and PULSE_SERVER, DISPLAY and
# DBUS_SESSION_BUS_ADDRESS on sockets that note every connection: a test that writes into a
# user's home or talks to a server it did not start fails the check, even when it passes.
# Usage: scripts/sentinel-check.sh BUILD_FOLDER [JOBS [CTEST_ARGUMENT...]]
#   (ctest's own arguments, such as -L qt, narrow the run down to find a culprit)
set -u
build=${1:-build}
jobs=${2:-4}
[ $# -gt 2 ] && shift 2 || set --
listener="$build/tests/integration/visu_sentinel_listener"
[ -x "$listener" ] || { echo "sentinel-check: $listener is not built (make build)" >&2; exit 2; }
s=$(mktemp -d)
lock=""
listener_pid=""
cleanup() {
  [ -n "$listener_pid" ] && kill "$listener_pid" 2> /dev/null && wait "$listener_pid" 2> /dev/null
  [ -n "$lock" ] && rm -f "$lock"
  rm -rf "$s"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir "$s/home" "$s/config" "$s/state" "$s/cache" "$s/runtime" "$s/sockets"
chmod 700 "$s/runtime"

# A display number nobody holds, locked as an X server locks it so no test's Xvfb takes it; X
# clients try its abstract socket first, so that is where the sentinel listens.
n=1000
while [ "$n" -lt 1100 ]; do
  if (set -C; printf '%10d\n' "$$" > "/tmp/.X$n-lock") 2> /dev/null; then
    lock="/tmp/.X$n-lock"
    "$listener" "@/tmp/.X11-unix/X$n" "$s/sockets/pulse" "$s/sockets/bus" > "$s/connections" 2> "$s/listener.err" &
    listener_pid=$!
    until grep -q '^listening$' "$s/connections" 2> /dev/null || ! kill -0 "$listener_pid" 2> /dev/null; do
      sleep 0.05
    done
    grep -q '^listening$' "$s/connections" && break
    wait "$listener_pid" 2> /dev/null
    listener_pid=""
    rm -f "$lock"
    lock=""
  fi
  n=$((n + 1))
done
[ -n "$listener_pid" ] || { echo "sentinel-check: no free display number: $(cat "$s/listener.err")" >&2; exit 2; }

HOME="$s/home" XDG_CONFIG_HOME="$s/config" XDG_RUNTIME_DIR="$s/runtime" \
  XDG_STATE_HOME="$s/state" XDG_CACHE_HOME="$s/cache" \
  PULSE_SERVER="unix:$s/sockets/pulse" DISPLAY=":$n" DBUS_SESSION_BUS_ADDRESS="unix:path=$s/sockets/bus" \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure "$@"
status=$?

left=$(cd "$s" && find home config state cache runtime -mindepth 1 2> /dev/null)
reached=$(grep -v '^listening$' "$s/connections")
if [ -n "$left" ]; then
  echo "sentinel-check: the tests left these in the sentinel home and XDG folders:"
  echo "$left" | sed 's/^/  /'
  status=1
fi
if [ -n "$reached" ]; then
  echo "sentinel-check: the tests reached for the user's session:"
  echo "$reached" | sed -e "s|$s/sockets/pulse|PULSE_SERVER|" -e "s|$s/sockets/bus|the D-Bus session bus|" \
    -e "s|@/tmp/.X11-unix/X$n|DISPLAY|" | sort | uniq -c | sed 's/^/  /'
  status=1
fi
[ "$status" -eq 0 ] && echo "sentinel-check: the suite passed and left the user's home and session alone"
exit "$status"
