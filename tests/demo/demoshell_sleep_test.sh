#!/bin/sh
# Demoshell on Xvfb and a private sound server where nothing plays. Without --sleep-when-idle it
# keeps reporting its frame rate. With it, it falls asleep: no frame-rate lines, the screen
# stands still; a player's start wakes it to draw changed frames, and once the player stops it
# sleeps again. Every wait is bounded and generous; nothing is timed.
# Usage: demoshell_sleep_test.sh VISU DEMOSHELL
. "$(dirname "$0")/live_demo_test.sh"
xvfb_pid="" app_pid=""
stop_at_exit="player_pid app_pid xvfb_pid"
# Runs the command after $1 until it succeeds, for $1 seconds at most.
wait_until() {
  deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
# How many lines of Demoshell's output match.
lines() { grep -c "$1" "$work/out.log"; }
more_than() { [ "$(lines "$1")" -gt "$2" ]; }
# The screen's pixels, raw, into $work/$1.
shot() { import -window root -depth 8 "rgb:$work/$1"; }
screen_differs_from() { shot now && ! cmp -s "$work/now" "$work/$1"; }
start_demoshell() {
  "$demoshell" --print-fps "$@" > "$work/out.log" 2> "$work/err.log" &
  app_pid=$!
}
stop_demoshell() {
  kill "$app_pid" 2> /dev/null
  wait "$app_pid" 2> /dev/null
  app_pid=""
}
# Its last words, for a failure.
said() { printf '%s' "$(tail -n 4 "$work/out.log" "$work/err.log" | tr '\n' ' ')"; }

need pacat Xvfb import cmp
private_sound sleeptest
unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
wait_until 20 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

# Without the option: reports long past the time a sleeping one takes to fall asleep.
start_demoshell
wait_until 30 more_than '^lblFps [1-9][0-9]* FPS' 7 ||
  fail "without --sleep-when-idle, fewer than 8 frame-rate reports came: $(said)"
more_than '^asleep ' 0 && fail "without --sleep-when-idle, it fell asleep"
stop_demoshell

start_demoshell --sleep-when-idle
if ! wait_until 30 more_than '^asleep ' 0; then
  fail "with --sleep-when-idle and nothing playing, it did not fall asleep: $(said)"
  exit "$failures"
fi
sleep 0.5 # the last frame and the label reach the screen
reports=$(lines '^lblFps')
shot asleep
sleep 2
screen_differs_from asleep && fail "the screen changed while it slept"
[ "$(lines '^lblFps')" -eq "$reports" ] || fail "it reported its frame rate while it slept"

"$visu" signal | pacat --raw --format=float32le --channels=2 --rate=44100 -d sleeptest 2> /dev/null &
player_pid=$!
if ! wait_until 20 more_than '^changed ' 0; then
  fail "a player started, and it drew no changed frame: $(said)"
  exit "$failures"
fi
wait_until 20 more_than '^lblFps [1-9][0-9]* FPS' "$reports" ||
  fail "a player started, and no frame rate was reported"
wait_until 20 screen_differs_from asleep || fail "a player started, and the screen stayed as it slept"
kill "$player_pid"
player_pid=""
wait_until 30 more_than '^asleep ' 1 || fail "the player stopped, and it did not fall asleep again"
stop_demoshell

[ "$failures" -eq 0 ] && echo "Demoshell sleep: all checks passed"
exit "$failures"
