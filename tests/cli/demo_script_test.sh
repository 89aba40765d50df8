#!/bin/sh
# make demo's script stops its private sound server, its test signal and the window on every way
# it can end: the window closed, Ctrl-C, termination, the terminal closed (SIGHUP). A stand-in
# window records the server it was given and waits; each row ends the script one way and checks
# its exit status, that the server no longer answers and that nothing it started runs on.
# Usage: demo_script_test.sh PATH_TO_VISU PATH_TO_DEMO_SCRIPT
. "$(dirname "$0")/checks.sh"
script=$2
if ! command -v pulseaudio > /dev/null && ! command -v pipewire-pulse > /dev/null; then
  echo "SKIPPED: no PulseAudio or PipeWire to start a private server with"
  exit 0
fi

mkdir -p "$work/build/tools/visu" "$work/build/demo"
ln -s "$visu" "$work/build/tools/visu/visu"
cat > "$work/build/demo/Demoshell" << 'EOF'
#!/bin/sh
echo "$PULSE_SERVER" > "$STUB/server"
echo $$ > "$STUB/pid"
exec sleep "$STUB_SECONDS"
EOF
chmod +x "$work/build/demo/Demoshell"
export DISPLAY=:stand-in  # a display, so the window is "shown" rather than run under Xvfb

# HOW | SIGNAL (none: the window closes by itself) | STATUS
while IFS='|' read -r how signal status; do
  export STUB="$work/$signal"
  mkdir "$STUB"
  if [ "$signal" = none ]; then STUB_SECONDS=3; else STUB_SECONDS=60; fi
  export STUB_SECONDS
  # The script as a terminal starts it: a shell's background job would ignore Ctrl-C.
  env --default-signal=INT sh "$script" "$work/build" > "$STUB/log" 2>&1 &
  pid=$!
  deadline=$(($(date +%s) + 30))
  until [ -s "$STUB/pid" ] || [ "$(date +%s)" -gt "$deadline" ]; do sleep 0.05; done
  if [ ! -s "$STUB/pid" ]; then
    printf 'FAIL: %s: the window was not started. The log:\n%s\n' "$how" "$(cat "$STUB/log")"
    failures=$((failures + 1))
    kill "$pid" 2> /dev/null
    continue
  fi
  server=$(cat "$STUB/server")
  check "$how: the window is given the private server" 0 "$(PULSE_SERVER=$server pactl info > /dev/null 2>&1; echo $?)"
  [ "$signal" = none ] || kill "-$signal" "$pid"
  wait "$pid"
  check "$how: exit status" "$status" $?
  check "$how: the server no longer answers" 1 "$(PULSE_SERVER=$server pactl info > /dev/null 2>&1 && echo 0 || echo 1)"
  check "$how: its folder is gone" "" "$(ls "${server#unix:}" 2> /dev/null)"
  check "$how: the window is ended" 1 "$(kill -0 "$(cat "$STUB/pid")" 2> /dev/null && echo 0 || echo 1)"
  # The test signal's player and the server's processes carry the script's folder in their
  # command lines or environment; none of them is left.
  folder=${server#unix:}
  folder=${folder%%/runtime*}
  echo "$folder" > "$STUB/pattern"  # in a file, so that grep's own command line does not match
  check "$how: nothing it started runs on" "" \
    "$(grep -l -F -f "$STUB/pattern" /proc/[0-9]*/cmdline /proc/[0-9]*/environ 2> /dev/null)"
done << EOF
the window closed|none|0
Ctrl-C|INT|130
terminated|TERM|143
the terminal closed|HUP|129
EOF

[ "$failures" -eq 0 ] && echo "make demo's script: all checks passed"
exit "$failures"
