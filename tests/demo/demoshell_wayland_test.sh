#!/bin/sh
# The real Demoshell on Wayland, under a private headless Weston and a private sound server:
# the control draws its frames, --properties opens the property frame as a second window, the
# main window tells the compositor its size as the least it may have, nothing but the protocol
# trace reaches standard error, and the window (in MAXIMISE, a program of its own) takes the
# size the compositor gives it when maximised. Skipped (status 77) only where Weston or Qt's
# Wayland plugin is not installed.
# Usage: demoshell_wayland_test.sh VISU DEMOSHELL MAXIMISE
set -u
visu=$1
demoshell=$2
maximise=$3
. "$(dirname "$0")/../../scripts/private-sound-server.sh"
work=$(mktemp -d)
weston_pid="" app_pid=""
cleanup() {
  for pid in $app_pid $weston_pid; do kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null; done
  sound_server_stop
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$1"; failures=$((failures + 1)); }
skip() { printf 'SKIP: %s\n' "$1"; exit 77; }
# wait_for SECONDS COMMAND...: polls until the command succeeds; false at the deadline.
wait_for() {
  deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -gt "$deadline" ] && return 1
    sleep 0.1
  done
}

command -v weston > /dev/null || skip "weston is not installed (Debian package weston)"
plugin=$(ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so \
  /usr/lib/qt6/plugins/platforms/libqwayland-generic.so 2> /dev/null | head -1)
[ -n "$plugin" ] || skip "Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"
# The machine's kind of sound server, private; Weston and Demoshell run with its home and XDG
# folders, never the user's.
mkdir "$work/sound"
sound_server_start "$work/sound" wayland || { echo "FAIL: the private sound server did not start"; exit 1; }
sound_server_export
export VISUALIZATION_REGISTRY="$work/registry"
unset DISPLAY

weston --backend=headless-backend.so --socket=wayland-visu --idle-time=0 \
  --log="$work/weston.log" > /dev/null 2>&1 &
weston_pid=$!
wait_for 10 test -S "$XDG_RUNTIME_DIR/wayland-visu" ||
  { echo "FAIL: the private Weston did not start: $(tail -3 "$work/weston.log")"; exit 1; }
"$visu" register > /dev/null || { echo "FAIL: visu register"; exit 1; }

export WAYLAND_DISPLAY=wayland-visu QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client
"$demoshell" --print-fps --properties > "$work/fps.log" 2> "$work/err.log" &
app_pid=$!
unset WAYLAND_DEBUG

best_rate() { sed -n 's/^lblFps \([0-9]*\) FPS$/\1/p' "$work/fps.log" | sort -n | tail -1; }
toplevel() { sed -n 's/.*-> xdg_toplevel@\([0-9]*\)\.set_title("'"$1"'").*/\1/p' "$work/err.log" | head -1; }
configured() {
  id=$(toplevel "$1")
  [ -n "$id" ] && grep -q "xdg_toplevel@$id\.configure(" "$work/err.log"
}
done_yet() {
  kill -0 "$app_pid" 2> /dev/null || return 0
  [ "$(best_rate)" -ge 20 ] 2> /dev/null && configured "Visualization Demoshell" &&
    configured "Properties"
}
wait_for 30 done_yet
kill -0 "$app_pid" 2> /dev/null || fail "Demoshell ended by itself: $(grep -v '^\[' "$work/err.log" | head -3)"

rate=$(best_rate)
# 40 frames a second; a loaded machine may lose some, a throttled one loses half or more.
[ "${rate:-0}" -ge 20 ] || fail "the frame rate never reached 20 FPS: $(tr '\n' ' ' < "$work/fps.log")"
configured "Visualization Demoshell" || fail "the main window was never configured by the compositor"
configured "Properties" || fail "--properties opened no window the compositor configured"
# The main window's size reaches the compositor as its least size, with no largest one: a
# compositor may maximise or tile any window, and one that cannot take the size it is given
# there is a protocol error.
main=$(toplevel "Visualization Demoshell")
limit() { sed -n "s/.*-> xdg_toplevel@$main\.set_$1_size(\([0-9]*\), \([0-9]*\)).*/\1x\2/p" "$work/err.log" | tail -1; }
least=$(limit min) largest=$(limit max)
case $least in
  "" | 0x* | *x0) fail "the main window gave the compositor no least size: '$least'" ;;
esac
case $largest in
  "" | 0x0) ;;
  *) fail "the main window gave the compositor a largest size, $largest (least $least)" ;;
esac
grep -q "xdg_toplevel@$main\.set_maximized\|xdg_toplevel@$main\.set_fullscreen" "$work/err.log" &&
  fail "the main window asked to be maximised or full screen"
# Every line of the protocol trace starts with its time in brackets; anything else is a message.
grep -v '^\[' "$work/err.log" > "$work/messages"
[ -s "$work/messages" ] && fail "Demoshell wrote to standard error: $(head -5 "$work/messages")"

# Maximised, the window takes the compositor's size and lives on.
QT_QPA_PLATFORM=wayland timeout 30 "$maximise" > "$work/maximise.log" 2>&1 ||
  fail "the maximised window: $(tr '\n' ' ' < "$work/maximise.log" | cut -c1-300)"

[ "$failures" -eq 0 ] && echo "Demoshell on Wayland: all checks passed (best rate $rate FPS)"
exit "$failures"
