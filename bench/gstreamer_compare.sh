#!/bin/bash
# SPDX-License-Identifier: MIT
# Frames per second of CPU for visuscope beside GStreamer's own wavescope and spectrascope (and
# those two without their default fade shader), at 1280x720 and at 100x33, all in one run: a
# test tone at 44.1 kHz (one minute at 1280x720, ten at 100x33, so that the CPU clock's 10 ms
# ticks do not matter) through each element to a fakesink at 40 frames a second.
# Each pipeline runs RUNS times (5), interleaved; it prints the frames each one gave (counted
# once, as the base class of the other two gives a frame per input buffer when they are small)
# and the median of frames / (user + sys) seconds; then the same net of the floor, the pipeline
# without a visualizer (the test tone costs much of a small frame's time).
#
#   bench/gstreamer_compare.sh [build folder] [runs]
#
# GStreamer finds visuscope in the build and keeps its registry in a temporary folder, which is
# also the home of everything it runs.
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
plugins=$build/gstreamer/plugins
[ -f "$plugins/libgstvisualization.so" ] || { echo "gstreamer_compare.sh: build first (make)." >&2; exit 1; }
work=$(mktemp -d /tmp/visu-gst-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CACHE_HOME=$work XDG_CONFIG_HOME=$work GST_REGISTRY=$work/registry.bin \
  GST_PLUGIN_PATH=$plugins
gst-inspect-1.0 visuscope > /dev/null
for peer in wavescope spectrascope; do
  gst-inspect-1.0 "$peer" > /dev/null 2>&1 ||
    { echo "gstreamer_compare.sh: $peer is missing; install gstreamer1.0-plugins-bad." >&2; exit 1; }
done

source() {  # size: a minute of sound at 1280x720, ten at smaller sizes
  local buffers=600
  [ "$1" = 1280x720 ] || buffers=6000
  echo "audiotestsrc num-buffers=$buffers samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=2"
}
elements=("visuscope" "wavescope" "spectrascope" "wavescope shader=none" "spectrascope shader=none")
sizes=(1280x720 100x33)

pipeline() {  # element size [sink options]
  local w=${2%x*} h=${2#*x}
  echo "$(source "$2") ! $1 ! video/x-raw,width=$w,height=$h,framerate=40/1 ! fakesink $3"
}
cpu() {  # pipeline: user + sys seconds
  # shellcheck disable=SC2086 # the pipeline is words
  /usr/bin/time -f '%U %S' -o "$work/time" gst-launch-1.0 -q $1 > /dev/null 2>&1
  awk '{ print $1 + $2 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A frames samples
for size in "${sizes[@]}"; do
  for e in "${elements[@]}"; do
    # shellcheck disable=SC2046 # the pipeline is words
    frames[$e/$size]=$(gst-launch-1.0 -v $(pipeline "$e" "$size" "silent=false") 2>&1 |
      grep -c 'chain.*(fakesink0:sink)')
  done
done
for ((r = 0; r < runs; ++r)); do
  for size in "${sizes[@]}"; do
    for e in "${elements[@]}"; do
      samples[$e/$size]+="$(cpu "$(pipeline "$e" "$size" "")") "
    done
  done
  for size in "${sizes[@]}"; do
    samples[floor/$size]+="$(cpu "$(source "$size") ! fakesink") "
  done
done

printf '%-26s %-9s %7s %10s %12s %14s\n' element size frames "CPU s" "frames/CPU s" "net of floor"
for size in "${sizes[@]}"; do
  floor=$(tr ' ' '\n' <<< "${samples[floor/$size]}" | grep . | median)
  printf '%-26s %-9s %7s %10.3f\n' "floor (no visualizer)" "$size" - "$floor"
  for e in "${elements[@]}"; do
    s=$(tr ' ' '\n' <<< "${samples[$e/$size]}" | grep . | median)
    printf '%-26s %-9s %7s %10.3f %12.0f %14.0f\n' "$e" "$size" "${frames[$e/$size]}" "$s" \
      "$(awk -v f="${frames[$e/$size]}" -v s="$s" 'BEGIN { print (s > 0) ? f / s : 0 }')" \
      "$(awk -v f="${frames[$e/$size]}" -v s="$s" -v b="$floor" 'BEGIN { print (s > b) ? f / (s - b) : 0 }')"
  done
done
