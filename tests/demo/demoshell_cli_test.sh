#!/bin/sh
# Demoshell's command line, where no display is: help and version answer, a wrong option or a
# stray argument is named with exit status 2 before any window or sound server is touched.
# Usage: demoshell_cli_test.sh DEMOSHELL VERSION
set -u
demoshell=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
  VISUALIZATION_REGISTRY="$work/registry" PULSE_SERVER="unix:$work/no-server"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0
fail() { printf 'FAIL: %s\n' "$1"; failures=$((failures + 1)); }

# run NAME EXPECTED_STATUS ARGS...: standard output in $work/NAME.out, errors in $work/NAME.err
run() {
  name=$1 want=$2
  shift 2
  "$demoshell" "$@" > "$work/$name.out" 2> "$work/$name.err"
  got=$?
  [ "$got" -eq "$want" ] || fail "Demoshell $* exited with $got, not $want: $(head -3 "$work/$name.err")"
}

for help in --help -h; do
  run help 0 "$help"
  for line in '^Usage: .*Demoshell \[options\]$' '^  -h, --help ' '^  -v, --version ' \
    '^  --print-fps  *Print every change' '^  --properties  *Open the control'"'"'s property frame' \
    '^  --source <SOURCE>  *What to meter' '^  --bands <BANDS>  *What fills the bands' \
    '^  --auto-sensitivity  *Let the spectrum lift'; do
    grep -q -- "$line" "$work/help.out" || fail "Demoshell $help lacks a line matching: $line"
  done
  [ -s "$work/help.err" ] && fail "Demoshell $help wrote to standard error: $(head -3 "$work/help.err")"
done
run help-all 0 --help-all
grep -q -- '--platform <platformName' "$work/help-all.out" || fail "Demoshell --help-all lacks Qt's options"
for v in --version -v; do
  run version 0 "$v"
  [ "$(cat "$work/version.out")" = "Demoshell $version" ] ||
    fail "Demoshell $v printed '$(cat "$work/version.out")', not 'Demoshell $version'"
done

# Errors are checked on the offscreen platform: without any display Qt itself stops first.
export QT_QPA_PLATFORM=offscreen
run unknown 2 --bogus
grep -q "^Demoshell: Unknown option 'bogus'\.$" "$work/unknown.err" ||
  fail "an unknown option is not named: $(head -3 "$work/unknown.err")"
grep -q "^Try 'Demoshell --help'" "$work/unknown.err" || fail "an unknown option gives no hint"
run stray 2 song.mp3
grep -q "Unexpected argument 'song.mp3'" "$work/stray.err" ||
  fail "a stray argument is not named: $(head -3 "$work/stray.err")"

run source 2 --source speaker
grep -q '^Demoshell: The source "speaker" is not one of output, .* (--source)\.$' "$work/source.err" ||
  fail "a source that is none is not named: $(head -3 "$work/source.err")"
VISU_SOURCE=pid:0 run env-source 2
grep -q '^Demoshell: The source "pid:0" needs a process id.* (VISU_SOURCE)\.$' "$work/env-source.err" ||
  fail "a bad VISU_SOURCE is not named: $(head -3 "$work/env-source.err")"
run pushed 2 --source pushed
grep -q 'Demoshell has none' "$work/pushed.err" || fail "pushed is not refused: $(head -3 "$work/pushed.err")"

run bands 2 --bands fft
grep -q '^Demoshell: The bands are rule or spectrum, not "fft" (--bands)\.$' "$work/bands.err" ||
  fail "bands that are neither are not named: $(head -3 "$work/bands.err")"
run sensitivity 2 --auto-sensitivity
grep -q '^Demoshell: --auto-sensitivity goes with --bands spectrum\.$' "$work/sensitivity.err" ||
  fail "--auto-sensitivity without the spectrum is not refused: $(head -3 "$work/sensitivity.err")"

[ "$failures" -eq 0 ] && echo "Demoshell command line: all checks passed"
exit "$failures"
