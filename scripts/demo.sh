#!/bin/sh
# Starts Demoshell the way a newcomer's machine needs it:
# - registers the control library for this user;
# - without a sound server, starts a private one with a null sink and plays a music-like test
#   signal into it in a loop, so the bars move; both stop when the window closes;
# - without a display, runs the window under Xvfb for a few seconds and saves a screenshot.
# Usage: scripts/demo.sh BUILD_FOLDER
set -eu
build=${1:-build}
visu="$build/tools/visu/visu"
demoshell="$build/demo/Demoshell"
work=$(mktemp -d)
server_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$visu" register

if ! pactl info > /dev/null 2>&1; then
  echo "No sound server answers: starting a private one with a test signal."
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=demo" --load="module-native-protocol-unix" \
    --log-target=file:"$work/pulse.log" &
  server_pid=$!
  tries=0
  until pactl info > /dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "The private sound server did not start; see $work/pulse.log." >&2; exit 1; fi
    sleep 0.1
  done
  pactl set-default-sink demo
  "$visu" signal | pacat --raw --format=float32le --channels=2 --rate=44100 -d demo 2> /dev/null &
  player_pid=$!
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot="$build/demoshell.png"
  echo "No display: running the window under Xvfb for a few seconds."
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c "
    '$demoshell' & app=\$!
    sleep 4
    import -window root '$shot'
    kill \$app" 
  echo "Screenshot: $shot"
  exit 0
fi

"$demoshell"
