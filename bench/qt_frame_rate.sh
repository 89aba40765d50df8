#!/bin/sh
# SPDX-License-Identifier: MIT
# The control in the Qt host (offscreen) at RefreshSpeed 1, 5, 10, 25 and 50: the frames it
# reports per second against 1000 / RefreshSpeed, and the process's CPU time per second.
#
#   bench/qt_frame_rate.sh [build folder] [seconds per speed]
set -eu
build=${1:-build}
seconds=${2:-5}

cmake --build "$build" --target visu_bench_qt_frame_rate >/dev/null
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT INT TERM
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen \
  "$build/bench/visu_bench_qt_frame_rate" --seconds "$seconds" --speeds 1,5,10,25,50
