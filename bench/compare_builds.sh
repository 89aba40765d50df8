#!/bin/bash
# SPDX-License-Identifier: MIT
# Two builds of the same program side by side, to tell whether a change made it cheaper: Demoshell
# from each build folder (or with --hd a 1920x1080 control, visu_bench_qt_frame_rate on the live
# level), both at once on one private Xvfb display and one private sound server playing a
# music-like signal, each with its own HOME, XDG folders and registry. Each window prints the CPU
# time per frame of both and the ratio of the second build to the first; the ratio is the figure
# to read, as the machine's load moves the two together. The windows run twice, the two programs
# started in one order and then in the other, and the median of all the windows' ratios ends it.
# A window's own figures may swing twofold on a shared machine while the ratio stays within a few
# per cent.
#
#   bench/compare_builds.sh OLD_BUILD NEW_BUILD [--hd] [seconds per window] [windows per order]
#
# Everything it starts is ended by its process id, and all its folders are under one temporary
# folder: the user's own sound server, display and home are never touched.
set -eu
usage() {
  echo "usage: bench/compare_builds.sh OLD_BUILD NEW_BUILD [--hd] [seconds] [windows]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
shift 2
hd=false
if [ "${1:-}" = --hd ]; then
  hd=true
  shift
fi
seconds=${1:-15}
windows=${2:-5}
[[ "$seconds" =~ ^[1-9][0-9]*$ && "$windows" =~ ^[1-9][0-9]*$ ]] || usage
program() { if $hd; then echo "$1/bench/visu_bench_qt_frame_rate"; else echo "$1/demo/Demoshell"; fi; }
for build in "$old" "$new"; do
  for needed in "$(program "$build")" "$build/tools/visu/visu"; do
    [ -x "$needed" ] || { echo "compare_builds.sh: $needed is missing; build first." >&2; exit 1; }
  done
done

. "$(dirname "$0")/../scripts/private-sound-server.sh"
. "$(dirname "$0")/side-by-side.sh"
work=$(mktemp -d /tmp/visu-builds.XXXXXX)
cleanup() {
  end_started
  sound_server_stop || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
sound_server_start "$work" vsink || exit 1
sound_server_export
unset DISPLAY WAYLAND_DISPLAY
"$new/tools/visu/visu" signal | pacat --raw --format=float32le --channels=2 --rate=44100 -d vsink &
pids+=("$!")
start_display "$work" compare_builds.sh

# Starts the program of build $2 as "$1" (old or new) with folders of its own; sets started_pid.
start() {
  local name=$1 build=$2 home=$work/$1-$3
  mkdir -p "$home/runtime" "$home/tmp"
  chmod 700 "$home/runtime"
  if $hd; then
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp \
      QT_QPA_PLATFORM=xcb "$(program "$build")" --live --size 1920x1080 --speeds 25 --print-fps \
      >"$home/log" 2>"$home/err" &
  else
    HOME=$home XDG_CONFIG_HOME=$home/.config "$build/tools/visu/visu" register >/dev/null
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/runtime \
      "$(program "$build")" --print-fps >"$home/log" 2>"$home/err" &
  fi
  started_pid=$!
  pids+=("$started_pid")
}
cpuNs() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
# The mean of the frame counts a program reported after line $2 of its log.
framesSince() {
  tail -n +"$(($2 + 1))" "$1" | awk '$1 == "frames" || $1 == "lblFps" { s += $2; n++ }
    END { print (n ? s / n : 0) }'
}

ratios=()
what=$($hd && echo "the 1920x1080 control" || echo Demoshell)
echo "$what of $old (old) beside that of $new (new), ${seconds} s windows; a music-like signal plays."
for order in "old new" "new old"; do
  declare -A pid=()
  for name in $order; do
    build=$old
    [ "$name" = new ] && build=$new
    start "$name" "$build" "${order// /-}"
    pid[$name]=$started_pid
  done
  echo "started: ${order/ / first, then } second"
  sleep 4  # start-up and the first reports
  for ((w = 1; w <= windows; w++)); do
    declare -A cpu0=() lines0=() us=()
    for name in old new; do
      cpu0[$name]=$(cpuNs "${pid[$name]}")
      lines0[$name]=$(wc -l <"$work/$name-${order// /-}/log")
    done
    start=$(date +%s.%N)
    sleep "$seconds"
    elapsed=$(echo "$(date +%s.%N) - $start" | bc -l)
    for name in old new; do
      [ -d "/proc/${pid[$name]}" ] || { echo "compare_builds.sh: the $name program ended." >&2; exit 1; }
      fps=$(framesSince "$work/$name-${order// /-}/log" "${lines0[$name]}")
      [ "$(echo "$fps > 0" | bc -l)" = 1 ] || { echo "compare_builds.sh: the $name program drew nothing." >&2; exit 1; }
      us[$name]=$(echo "($(cpuNs "${pid[$name]}") - ${cpu0[$name]}) / 1000 / ($elapsed * $fps)" | bc -l)
    done
    ratio=$(echo "${us[new]} / ${us[old]}" | bc -l)
    ratios+=("$ratio")
    printf 'window %d: old %.0f us/frame, new %.0f us/frame, new/old %.3f\n' "$w" "${us[old]}" \
      "${us[new]}" "$ratio"
  done
  for name in old new; do kill "${pid[$name]}" 2>/dev/null || true; wait "${pid[$name]}" 2>/dev/null || true; done
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
printf 'new/old per frame: %.3f, the median of %d windows (%.3f to %.3f)\n' "$median" \
  "${#ratios[@]}" "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)"
