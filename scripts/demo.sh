#!/bin/sh
# Starts Demoshell the way a newcomer's machine needs it:
# - registers the control library for this user;
# - without a sound server, starts a private one (PulseAudio, or PipeWire where that is the
#   machine's) with a null sink and plays a music-like test signal into it in a loop, so the
#   bars move; both stop when the window closes;
# - without a display, runs the window under Xvfb for a few seconds and saves a screenshot.
# Usage: scripts/demo.sh BUILD_FOLDER
set -eu
build=${1:-build}
visu="$build/tools/visu/visu"
demoshell="$build/demo/Demoshell"
. "$(dirname "$0")/private-sound-server.sh"
work=$(mktemp -d)
player_pid=""
demo_pid=""
# Every way the demo ends stops what it started: the window closed (the script's end), Ctrl-C,
# termination, and the terminal closed (SIGHUP), after which nothing else would.
cleanup() {
  trap - EXIT HUP INT TERM
  for pid in $demo_pid $player_pid; do kill "$pid" 2> /dev/null || true; done
  sound_server_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'cleanup; exit 129' HUP
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

"$visu" register

if ! pactl info > /dev/null 2>&1; then
  echo "No sound server answers: starting a private one with a test signal."
  # PulseAudio, or PipeWire when that is what the machine has; it prints its log if it fails.
  mkdir "$work/sound"
  sound_server_start "$work/sound" demo || exit 1
  "$visu" signal | (
    sound_server_exec=1
    sound_server_run pacat --raw --format=float32le --channels=2 --rate=44100 -d demo 2> /dev/null
  ) &
  player_pid=$!
  # Demoshell keeps the user's home (the registry is there) and meets only this server.
  export PULSE_SERVER="$(sound_server_address)"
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

# In the background, so that a signal's trap runs at once rather than after the window closes.
"$demoshell" &
demo_pid=$!
status=0
wait "$demo_pid" || status=$?
demo_pid=""
exit "$status"
