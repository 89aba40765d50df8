#!/bin/sh
# visu meter's options against a private sound server with a null sink, and the causes it
# gives while it reads silence.
# Usage: visu_meter_test.sh PATH_TO_VISU
. "$(dirname "$0")/checks.sh"
. "$(dirname "$0")/../../scripts/private-sound-server.sh"
at_exit() { sound_server_stop; }
sound_server_start "$work" vsink || exit 1
address=$(sound_server_address)
meter() { sound_server_run "$visu" meter "$@"; }

meter --server "$address" --sink vsink --seconds 1 --json --timestamps > "$work/json"
check "metering a named sink" 0 $?
check "one JSON object a poll" 0 "$(grep -cv '^{"seconds":[0-9.]*,"MeterValue":0,"WaveLevel":0}$' "$work/json")"
lines=$(wc -l < "$work/json" | tr -d ' ')
check "about 50 polls in a second" yes "$([ "$lines" -ge 45 ] && [ "$lines" -le 50 ] && echo yes || echo "$lines")"
meter --server "$address" --seconds 1 --timestamps > "$work/text"
check "text lines start with the time" 0 "$(grep -cvE '^ *[0-9]+\.[0-9]{3}  MeterValue 0  WaveLevel 0\.0$' "$work/text")"

meter --server "$address" --sink nosuch --seconds 1 > "$work/out" 2> "$work/err"
check "a sink that is not there reads silence" 0 $?
check "the cause names the sink, once" 1 "$(grep -c '^visu meter: .*"nosuch"; reading silence until it is there\.$' "$work/err")"
check "silence at every poll" 0 "$(grep -cv '^MeterValue 0  WaveLevel 0\.0$' "$work/out")"
meter --server "unix:$work/nothing-here" --seconds 1 > "$work/out" 2> "$work/err"
check "no server at the address reads silence" 0 $?
check "the cause names the address" 1 "$(grep -c "^visu meter: no sound server answers at unix:$work/nothing-here" "$work/err")"
meter --server "$address" --source speaker --seconds 1 > "$work/out" 2> "$work/err"
check "an unknown source kind exits with 2" 2 $?
check "the message names the source and the kinds" 1 "$(grep -c '^visu meter: the source "speaker" is not one of output, output:NAME, input, input:NAME, app:NAME, pid:N, self, pushed (--source)\.$' "$work/err")"
VISU_SOURCE=pid:x meter --server "$address" --seconds 1 > "$work/out" 2> "$work/err"
check "a bad VISU_SOURCE exits with 2" 2 $?
check "the message names the variable" 1 "$(grep -c '(VISU_SOURCE)\.$' "$work/err")"
meter --server "$address" --source pushed --seconds 1 > "$work/out" 2> "$work/err"
check "pushed samples are no source of the tool" 2 $?
meter --server "$address" --latency 5s --seconds 1 > "$work/out" 2> "$work/err"
check "a latency that is none exits with 2" 2 $?
check "the message says what a latency is" 1 "$(grep -c '^visu meter: the latency "5s" is not off, auto or a whole number of milliseconds from 0 to 2000\.$' "$work/err")"
meter --server "$address" --latency auto --seconds 1 > "$work/out" 2> "$work/err"
check "latency auto runs" 0 $?
meter --server "$address" --list-sources > "$work/out" 2> "$work/err"
check "listing the sources" 0 $?
check "the null sink as the default output" 1 "$(grep -c '^  output:vsink  *.* (default)$' "$work/out")"
VISU_SOURCE=output:nosuch meter --server "$address" --seconds 1 > "$work/out" 2> "$work/err"
check "VISU_SOURCE chooses the output" 1 "$(grep -c '"nosuch"' "$work/err")"
"$visu" meter --sink > /dev/null 2> "$work/err"
check "--sink without a name exits with 2" 2 $?

[ "$failures" -eq 0 ] && echo "visu meter: all checks passed"
exit "$failures"
