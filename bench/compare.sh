#!/bin/bash
# SPDX-License-Identifier: MIT
# Demoshell beside the toolkit's floor (visu_bench_floor_window: a bare Qt window of the same
# size with the same two timer rates) and cava (60 FPS in a 120x40 tmux pane), all at once on
# one private Xvfb display and one private sound server playing a music-like signal. The floor
# runs three times: with Qt's defaults; sending its pixels to X the way Demoshell does (in the
# request, not through shared memory), so the ratio to it is what Demoshell's host and control
# add on the same display path: that ratio is the headline; and on that path reading the
# output's peak meter on its 20 ms timer the plain way, through the sound library (--meter),
# which shows what a read costs that way beside Demoshell's own peak link. In the same windows
# a 1920x1080 control (visu_bench_qt_frame_rate on the live level) runs beside a full HD floor,
# the bare window filling and painting a changed 1920x1080 image every 25 ms on the same display path
# (both with Qt's defaults). Prints, for each program, CPU time per frame drawn, CPU % of a core
# and wakeups per second (all its threads, and its main thread), as medians of three windows,
# then the ratios (each the median of the three windows' ratios, of two programs in the same
# window, with the ratio of the medians beside it), then the CPU of
# Demoshell, of a floor whose picture stands still (its two timers alone), of cava and of the
# display server, with the output silent and with its sink suspended. CPU is the scheduler's
# run time of every thread from /proc (schedstat, in nanoseconds), or clock ticks (10 ms) where
# the kernel keeps no schedstat; windows of 15 s or more even out the ticks.
#
# Asleep beside them, from the start: a program embedding the typed widget as it comes
# (visu_bench_asleep_widget) and Demoshell --sleep-when-idle, both metering a sink of their own
# where nothing plays. Over the three windows (30 s at least) they should cost nothing and wake
# not once; the wakeups are the context switches of all their threads, named by thread where
# there are any. At the end, ten times, a player starts on their sink (visu_bench_launch says
# when) and each says when it drew its first changed frame; the medians of the ten times follow.
#
#   bench/compare.sh [build folder] [seconds per window] [perf data file]
#
# With a perf data file it also records Demoshell's call graph for one window (perf record -g)
# after the three, while the signal still plays, and into FILE.silent and FILE.suspended during
# the idle windows.
#
# Everything it starts has its own HOME and XDG folders under one temporary folder and is
# ended by its process id: the user's own sound server, display and home are never touched.
set -eu
build=$(cd "${1:-build}" && pwd)
seconds=${2:-15}
profile=${3:-}
[ -z "$profile" ] || profile=$(realpath -m "$profile")
demoshell=$build/demo/Demoshell
floor=$build/bench/visu_bench_floor_window
visu=$build/tools/visu/visu
asleepWidget=$build/bench/visu_bench_asleep_widget
launch=$build/bench/visu_bench_launch
for program in "$demoshell" "$floor" "$visu" "$build/bench/visu_bench_qt_frame_rate" \
  "$build/bench/visu_bench_frames" "$asleepWidget" "$launch"; do
  [ -x "$program" ] || { echo "compare.sh: $program is missing; build first (make)." >&2; exit 1; }
done

. "$(dirname "$0")/../scripts/private-sound-server.sh"
. "$(dirname "$0")/side-by-side.sh"
work=$(mktemp -d /tmp/visu-compare.XXXXXX)
cleanup() {
  end_started
  sound_server_stop || true
  [ -S "$work/tmux.sock" ] && tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The sound server: PulseAudio, or PipeWire with its pulse server, whichever is installed, with
# the null sink vsink as its default output. Every program here is its client, with the same
# private HOME and XDG folders under $work.
if command -v pulseaudio >/dev/null; then server=PulseAudio; else server=PipeWire; fi
sound_server_start "$work" vsink || exit 1
sound_server_export
# The asleep programs' own output: what plays on vsink does not reach them.
pactl load-module module-null-sink sink_name=asleep >/dev/null
unset DISPLAY WAYLAND_DISPLAY
"$visu" signal | pacat --raw --format=float32le --channels=2 --rate=44100 -d vsink &
player=$!
pids+=($player)

start_display "$work" compare.sh

"$visu" register >/dev/null
VISU_SINK=asleep "$asleepWidget" >"$work/asleep-widget.log" 2>"$work/asleep-widget.err" &
asleepWidgetPid=$!
pids+=($asleepWidgetPid)
"$demoshell" --print-fps --sleep-when-idle --source output:asleep >"$work/asleep-demoshell.log" \
  2>"$work/asleep-demoshell.err" &
asleepDemoPid=$!
pids+=($asleepDemoPid)
"$demoshell" --print-fps >"$work/demoshell.log" 2>"$work/demoshell.err" &
demo=$!
pids+=($demo)
"$floor" >"$work/floor.log" 2>"$work/floor.err" &
floorpid=$!
pids+=($floorpid)
QT_XCB_NO_MITSHM=1 "$floor" >"$work/floor-noshm.log" 2>"$work/floor-noshm.err" &
noshmpid=$!
pids+=($noshmpid)
QT_XCB_NO_MITSHM=1 "$floor" --meter >"$work/floor-meter.log" 2>"$work/floor-meter.err" &
meterpid=$!
pids+=($meterpid)
# Its private registry folder goes with $work when it is ended.
TMPDIR=$work QT_QPA_PLATFORM=xcb "$build/bench/visu_bench_qt_frame_rate" --live --size 1920x1080 \
  --speeds 25 --print-fps >"$work/hd.log" 2>"$work/hd.err" &
hdpid=$!
pids+=($hdpid)
"$floor" --window 1920x1080 --picture 1920x1080+0+0 >"$work/hd-floor.log" 2>"$work/hd-floor.err" &
hdfloorpid=$!
pids+=($hdfloorpid)
"$floor" --still >/dev/null 2>"$work/still.err" &
stillpid=$!
pids+=($stillpid)

cavapid=""
if command -v cava >/dev/null && command -v tmux >/dev/null; then
  printf '[general]\nframerate = 60\n[input]\nmethod = pulse\nsource = vsink.monitor\n[output]\nmethod = ncurses\n' \
    >"$work/cava.conf"
  tmux -S "$work/tmux.sock" -f /dev/null new-session -d -x 120 -y 40 \
    "exec cava -p '$work/cava.conf'"
  sleep 0.5
  cavapid=$(tmux -S "$work/tmux.sock" list-panes -F '#{pane_pid}' | head -n 1)
else
  echo "cava: not installed (apt-get install cava tmux): its column and ratio are skipped."
fi

sleep 3  # start-up and the first report of each program

# CPU time in seconds of every thread of a process, then of its main thread.
if [ -r "/proc/$$/schedstat" ]; then
  cpuSeconds() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.9f\n", n / 1e9 }'; }
  mainCpuSeconds() { awk '{ printf "%.9f\n", $1 / 1e9 }' "/proc/$1/task/$1/schedstat"; }
else
  hz=$(getconf CLK_TCK)
  cpuSeconds() { sed 's/^.*) //' "/proc/$1/stat" | awk -v hz="$hz" '{ print ($12 + $13) / hz }'; }
  mainCpuSeconds() { sed 's/^.*) //' "/proc/$1/task/$1/stat" | awk -v hz="$hz" '{ print ($12 + $13) / hz }'; }
fi
# Context switches of every thread, then of the main thread.
wakeups() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n }'
}
mainWakeups() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/task/$1/status"; }
# The context switches of each thread: a line "id name count" for each.
threadWakeups() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v id="${task##*/}" -v name="$(tr -d ' ' <"$task/comm" 2>/dev/null)" \
      '/ctxt_switches/ { n += $2 } END { if (NR) print id, name, n }' "$task/status" 2>/dev/null
  done
}
# The mean of the numbers after "prefix" on the lines a log gained since line $2.
meanSince() { tail -n +"$(($2 + 1))" "$1" | awk -v p="$3" '$1 == p { s += $2; n++ } END { print (n ? s / n : 0) }'; }
lines() { wc -l <"$1"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One window: sets per-program arrays name_cpu (% of a core), name_wake, name_main (per second)
# and name_fps, for the programs named by "name:pid" arguments.
declare -A c0 mc0 w0 m0 cpu maincpu wake mainw fps
window() {
  local entry name pid start
  for entry in "$@"; do
    name=${entry%%:*} pid=${entry#*:}
    c0[$name]=$(cpuSeconds "$pid") mc0[$name]=$(mainCpuSeconds "$pid") w0[$name]=$(wakeups "$pid") m0[$name]=$(mainWakeups "$pid")
  done
  local -A logLines
  for name in "${!fpsLog[@]}"; do logLines[$name]=$(lines "$work/${fpsLog[$name]}"); done
  start=$(date +%s.%N)
  sleep "$seconds"
  local elapsed
  for entry in "$@"; do
    name=${entry%%:*} pid=${entry#*:}
    [ -d "/proc/$pid" ] || { echo "compare.sh: $name ended during the measurement." >&2; exit 1; }
    elapsed=$(echo "$(date +%s.%N) - $start" | bc -l)
    cpu[$name]=$(echo "100 * ($(cpuSeconds "$pid") - ${c0[$name]}) / $elapsed" | bc -l)
    maincpu[$name]=$(echo "100 * ($(mainCpuSeconds "$pid") - ${mc0[$name]}) / $elapsed" | bc -l)
    wake[$name]=$(echo "($(wakeups "$pid") - ${w0[$name]}) / $elapsed" | bc -l)
    mainw[$name]=$(echo "($(mainWakeups "$pid") - ${m0[$name]}) / $elapsed" | bc -l)
  done
  for name in "${!fpsLog[@]}"; do
    prefix=frames
    [ "$name" = demoshell ] && prefix=lblFps
    fps[$name]=$(meanSince "$work/${fpsLog[$name]}" "${logLines[$name]}" "$prefix")
  done
  fps[cava]=60
}
# The log in $work where each program reports the frames of each second.
declare -A fpsLog=([demoshell]=demoshell.log [floor]=floor.log [floor-noshm]=floor-noshm.log
  [floor-meter]=floor-meter.log [hd]=hd.log [hd-floor]=hd-floor.log)

programs=("demoshell:$demo" "floor:$floorpid" "floor-noshm:$noshmpid" "floor-meter:$meterpid")
[ -n "$cavapid" ] && programs+=("cava:$cavapid")
programs+=("hd:$hdpid" "hd-floor:$hdfloorpid")
# Each ratio: the first program against the second, in the same window.
ratioPairs=("demoshell floor-noshm" "demoshell floor" "demoshell floor-meter"
  "floor-meter floor-noshm" "hd hd-floor")
[ -n "$cavapid" ] && ratioPairs+=("demoshell cava")
declare -A perFrame cpus maincpus wakes mains fpss ratios thisWindow
# The asleep programs: the count of "WHAT" lines in their logs, and a wait for one more.
declare -A asleepLog=([widget]=asleep-widget.log [demoshell]=asleep-demoshell.log)
declare -A asleepPid=([widget]=$asleepWidgetPid [demoshell]=$asleepDemoPid)
said() { grep -c "^$2 " "$work/${asleepLog[$1]}" || true; }
# Waits up to $3 seconds until program $1 has more than $4 lines "$2"; false if it has not.
waitSaid() {
  local deadline=$((SECONDS + $3))
  until [ "$(said "$1" "$2")" -gt "$4" ]; do
    [ "$SECONDS" -lt "$deadline" ] && [ -d "/proc/${asleepPid[$1]}" ] || return 1
    sleep 0.05
  done
}
for name in widget demoshell; do
  waitSaid "$name" asleep 30 0 || echo "compare.sh: the asleep $name did not fall asleep within 30 s." >&2
done
declare -A asleepCpu0 asleepThreads0
for name in widget demoshell; do
  asleepCpu0[$name]=$(cpuSeconds "${asleepPid[$name]}")
  asleepThreads0[$name]=$(threadWakeups "${asleepPid[$name]}")
done
asleepStart=$(date +%s.%N)
echo "Side by side on $server, Xvfb $DISPLAY, ${seconds} s windows; a music-like signal plays."
for w in 1 2 3; do
  window "${programs[@]}"
  line="window $w:"
  for entry in "${programs[@]}"; do
    name=${entry%%:*}
    us=$(echo "${cpu[$name]} * 10000 / ${fps[$name]}" | bc -l)
    thisWindow[$name]=$us
    perFrame[$name]+="$us " cpus[$name]+="${cpu[$name]} " maincpus[$name]+="${maincpu[$name]} " wakes[$name]+="${wake[$name]} "
    mains[$name]+="${mainw[$name]} " fpss[$name]+="${fps[$name]} "
    line+=$(printf '  %s %.0f us/frame' "$name" "$us")
  done
  echo "$line"
  # Two programs in the same window: the machine's load moves them together, so the ratio of
  # one window varies less than each program's figure.
  for pair in "${ratioPairs[@]}"; do
    read -r a b <<<"$pair"
    ratios[$pair]+="$(echo "${thisWindow[$a]} / ${thisWindow[$b]}" | bc -l) "
  done
done

printf '\n%-12s %10s %8s %8s %13s %10s %13s\n' program "us/frame" FPS "CPU %" "main thread %" \
  "wakeups/s" "main thread/s"
declare -A med
for entry in "${programs[@]}"; do
  name=${entry%%:*}
  med[$name]=$(median ${perFrame[$name]})
  # shellcheck disable=SC2086
  printf '%-12s %10.0f %8.1f %8.2f %13.2f %10.0f %13.0f\n' "$name" "${med[$name]}" \
    "$(median ${fpss[$name]})" "$(median ${cpus[$name]})" "$(median ${maincpus[$name]})" \
    "$(median ${wakes[$name]})" "$(median ${mains[$name]})"
done
echo "(cava's frames are its configured 60 per second; floor-meter is floor-noshm reading the"
echo "output's peak meter the plain way on its 20 ms timer; hd is the 1920x1080 control, hd-floor"
echo "the full HD floor window; medians of three windows)"
# Each ratio is the median of the three windows' ratios; the ratio of the medians above follows
# in brackets, then whether it meets its bound ("<= 1.25" or "< 1").
ratio() {
  local a b
  read -r a b <<<"$1"
  local r
  # shellcheck disable=SC2086
  r=$(median ${ratios[$1]})
  printf '%.2f (of the medians: %.2f)' "$r" "$(echo "${med[$a]} / ${med[$b]}" | bc -l)"
  [ -z "${2:-}" ] || printf ' (goal %s: %s)' "$2" \
    "$([ "$(echo "$r ${2% *} ${2#* }" | bc -l)" = 1 ] && echo met || echo NOT met)"
}
printf '\nDemoshell / floor on the same display path (floor-noshm) per frame: %s\n' \
  "$(ratio "demoshell floor-noshm" "<= 1.25")"
printf 'Demoshell / floor with Qt'"'"'s defaults per frame: %s\n' "$(ratio "demoshell floor")"
# What a read through the sound library costs, whoever makes it, and Demoshell, which reads on
# a link of its own, beside a floor that reads that way.
printf 'floor reading the meter / floor on the same display path per frame: %s\n' \
  "$(ratio "floor-meter floor-noshm")"
printf 'Demoshell / floor reading the meter per frame: %s\n' "$(ratio "demoshell floor-meter")"
if [ -n "$cavapid" ]; then
  printf 'Demoshell / cava per frame: %s\n' "$(ratio "demoshell cava" "< 1")"
else
  echo "Demoshell / cava per frame: skipped, cava is not installed."
fi
printf '1920x1080 control / full HD floor per frame: %s\n' "$(ratio "hd hd-floor" "<= 1.15")"

# The asleep programs slept through the windows: 30 s at least.
asleepSpan=$(echo "$(date +%s.%N) - $asleepStart" | bc -l)
[ "$(echo "$asleepSpan < 30" | bc -l)" = 1 ] && sleep "$(echo "30 - $asleepSpan" | bc -l)"
declare -A asleepCpu asleepWakes asleepWho
asleepSpan=$(echo "$(date +%s.%N) - $asleepStart" | bc -l)
for name in widget demoshell; do
  pid=${asleepPid[$name]}
  [ -d "/proc/$pid" ] || { echo "compare.sh: the asleep $name ended during the measurement." >&2; exit 1; }
  asleepCpu[$name]=$(echo "100 * ($(cpuSeconds "$pid") - ${asleepCpu0[$name]}) / $asleepSpan" | bc -l)
  # Each thread's switches since the start; all of those of a thread started since.
  read -r asleepWakes[$name] asleepWho[$name] < <(threadWakeups "$pid" | awk '
    NR == FNR { before[$1] = $3; next }
    $3 > before[$1] {
      n += $3 - before[$1]
      who = who (who ? ", " : "") $2 " " $3 - before[$1]
    }
    END { print n + 0, who }' <(echo "${asleepThreads0[$name]}") -)
done

if [ -n "$profile" ]; then
  perf record -q -g -o "$profile" -p "$demo" -- sleep "$seconds" >/dev/null 2>&1
  echo "Demoshell's profile over ${seconds} s: $profile (perf report -i $profile)"
fi

# One QImage::fill of full HD by itself, the floor window's own drawing, for scale.
fill=$("$build/bench/visu_bench_frames" --benchmark_filter='BM_ImageFill/1$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median/ { print $4 / 1000 }')
printf '(the 1920x1080 control %.0f us of CPU per frame; one QImage::fill of that size %.0f us)\n' \
  "${med[hd]}" "$fill"

# The full HD pair would outweigh everything else on the display server: it ends here.
kill "$hdpid" "$hdfloorpid" 2>/dev/null || true
wait "$hdpid" "$hdfloorpid" 2>/dev/null || true

# Idle: the player stops (silent output), then the sink is suspended. The display server's CPU
# shows whether anything is still sent to it.
kill "$player" 2>/dev/null || true
sleep 1
echo
for phase in silent suspended; do
  [ "$phase" = suspended ] && pactl suspend-sink vsink 1
  if [ -n "$profile" ]; then
    perf record -q -g -o "$profile.$phase" -p "$demo" -- sleep "$seconds" >/dev/null 2>&1 &
    recorder=$!
  fi
  idle=("demoshell:$demo" "still:$stillpid" "xvfb:$xvfb")
  [ -n "$cavapid" ] && idle+=("cava:$cavapid")
  window "${idle[@]}"
  [ -z "$profile" ] || wait "$recorder"
  ok=$([ "$(echo "${cpu[demoshell]} <= 0.3" | bc -l)" = 1 ] && echo met || echo NOT met)
  printf '%-9s Demoshell %.2f %% of a core (goal <= 0.3: %s), %.0f wakeups/s; still floor %.2f %%, %.0f wakeups/s' \
    "$phase:" "${cpu[demoshell]}" "$ok" "${wake[demoshell]}" "${cpu[still]}" "${wake[still]}"
  [ -n "$cavapid" ] && printf '; cava %.2f %%' "${cpu[cava]}"
  printf '; Xvfb %.2f %%\n' "${cpu[xvfb]}"
done

# Woken ten times: a player starts on their sink; each draws, the player stops, each sleeps again.
declare -A latencies changed0 asleep0
for ((n = 1; n <= 10; n++)); do
  for name in widget demoshell; do
    changed0[$name]=$(said "$name" changed) asleep0[$name]=$(said "$name" asleep)
  done
  "$visu" signal | "$launch" pacat --raw --format=float32le --channels=2 --rate=44100 -d asleep \
    >"$work/started" 2>/dev/null &
  wakePlayer=$!
  pids+=($wakePlayer)
  for name in widget demoshell; do
    if waitSaid "$name" changed 10 "${changed0[$name]}"; then
      changedAt=$(grep '^changed ' "$work/${asleepLog[$name]}" | tail -n 1 | cut -d' ' -f2)
      latencies[$name]+="$(echo "($changedAt - $(cut -d' ' -f2 "$work/started")) / 1000000" | bc -l) "
    else
      echo "compare.sh: the asleep $name drew no changed frame within 10 s of a player's start." >&2
      latencies[$name]+="inf "
    fi
  done
  kill "$wakePlayer" 2>/dev/null || true
  wait "$wakePlayer" 2>/dev/null || true
  for name in widget demoshell; do
    waitSaid "$name" asleep 30 "${asleep0[$name]}" ||
      echo "compare.sh: the asleep $name did not fall asleep again within 30 s." >&2
  done
done

echo
met() { [ "$(echo "$1" | bc -l)" = 1 ] && echo met || echo NOT met; }
declare -A asleepTitle=([widget]="widget program" [demoshell]="Demoshell --sleep-when-idle")
for name in widget demoshell; do
  printf 'asleep:   %s %.4f %% of a core (goal <= 0.02: %s), wakeups in %.0f s: %d (goal 0: %s)%s\n' \
    "${asleepTitle[$name]}" "${asleepCpu[$name]}" "$(met "${asleepCpu[$name]} <= 0.02")" \
    "$asleepSpan" "${asleepWakes[$name]}" "$(met "${asleepWakes[$name]} == 0")" \
    "${asleepWho[$name]:+ (by thread: ${asleepWho[$name]})}"
done
for name in widget demoshell; do
  if [[ " ${latencies[$name]}" == *" inf "* ]]; then
    printf 'waking:   %s: no changed frame after %d of the 10 starts (goal <= 100 ms: NOT met)\n' \
      "${asleepTitle[$name]}" "$(grep -o inf <<<"${latencies[$name]}" | wc -l)"
    continue
  fi
  # shellcheck disable=SC2086
  ms=$(median ${latencies[$name]})
  # shellcheck disable=SC2086
  printf 'waking:   %s first changed frame %.0f ms after a player started (median of 10, goal <= 100: %s; %.0f to %.0f ms)\n' \
    "${asleepTitle[$name]}" "$ms" "$(met "$ms <= 100")" \
    "$(printf '%s\n' ${latencies[$name]} | sort -g | head -n 1)" \
    "$(printf '%s\n' ${latencies[$name]} | sort -g | tail -n 1)"
done
echo "(the whole comparison took $SECONDS s)"
