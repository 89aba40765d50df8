#!/bin/sh
# Runs an example until it has drawn five frames in a private home on the offscreen platform,
# with a sound server address that leads nowhere and no session bus, and checks what it printed.
# Usage: run_example.sh PROGRAM
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chmod 700 "$home"
out="$home/out.txt"
env -u PULSE_COOKIE -u PULSE_CLIENTCONFIG -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE \
  -u PIPEWIRE_RUNTIME_DIR -u VISU_SINK HOME="$home" XDG_RUNTIME_DIR="$home" \
  XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" \
  PULSE_SERVER="unix:$home/no-server" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  VISU_EXAMPLE_FRAMES=5 "$1" >"$out" 2>&1
status=$?
cat "$out"
fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "the example exited with status $status"
grep -q "refreshSpeed 40 round-tripped" "$out" || fail "no property round trip"
grep -Eq "^(qml: )?[1-9][0-9]* frames drawn, 400x150$" "$out" || fail "no frames of 400x150 drawn"
grep -q "No sound server answers at unix:$home/no-server" "$out" || fail "the missing server was not told"
echo "ok"
