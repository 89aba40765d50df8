#!/bin/sh
# The README's "Embed it" snippets as a reader copies them: the CMake lines and the C++ program
# build against an install of this build, and the QML file loads in the qml runtime, offscreen,
# and draws a frame.
# Usage: readme_test.sh CMAKE BUILD_DIR SOURCE_DIR QML_RUNTIME
set -u
cmake=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
qml=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export HOME="$work/home" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
  XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" VISUALIZATION_REGISTRY="$work/registry"
mkdir -p "$HOME"
# No sound server to reach: the control says so and draws all the same.
export PULSE_SERVER="unix:$work/no-server" QT_QPA_PLATFORM=offscreen
# The qml runtime opens the X display for itself even on the offscreen platform.
unset VISU_SINK DISPLAY WAYLAND_DISPLAY

# The first block of that language in the README's "Embed it" section, verbatim.
snippet() {
  awk -v lang="$1" '
    /^## / { inside = ($0 == "## Embed it") }
    inside && !done && $0 == "```" lang { taking = 1; next }
    taking && $0 == "```" { taking = 0; done = 1 }
    taking { print }' "$src/README.md"
}
mkdir -p "$work/app"
snippet cmake > "$work/cmake-lines"
snippet cpp > "$work/app/main.cpp"
snippet qml > "$work/visu.qml"
for f in cmake-lines app/main.cpp visu.qml; do
  [ -s "$work/$f" ] || fail "the README has no $f snippet under Embed it"
done

"$cmake" --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

{
  echo "cmake_minimum_required(VERSION 3.16)"
  echo "project(ReadmeSnippet LANGUAGES CXX)"
  echo "add_executable(myapp main.cpp)"
  cat "$work/cmake-lines"
} > "$work/app/CMakeLists.txt"
"$cmake" -S "$work/app" -B "$work/app-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/app.log" 2>&1 &&
  "$cmake" --build "$work/app-build" >> "$work/app.log" 2>&1 ||
  { cat "$work/app.log"; fail "the README's C++ snippet does not build against the install"; }

qmldir=$(dirname "$(find "$work/prefix" -path '*/qml/Visualization/qmldir' | head -n 1)")
[ -n "$qmldir" ] || fail "the install has no QML module"
QML_IMPORT_PATH=$(dirname "$qmldir") QT_LOGGING_RULES="visualization.frames.debug=true" \
  "$qml" "$work/visu.qml" > "$work/qml.log" 2>&1 &
pid=$!
# A frame comes within moments; a runtime that never draws is stopped after a generous wait.
tries=0
while ! grep -q "first frame painted" "$work/qml.log" && kill -0 "$pid" 2>/dev/null &&
  [ $tries -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if grep -q "first frame painted" "$work/qml.log"; then
  echo "qml: $(grep -o 'first frame painted.*' "$work/qml.log" | head -n 1)"
  # A root Visu takes its implicit size, three times a newly placed control's.
  grep -q "first frame painted, 300x90" "$work/qml.log" ||
    fail "the QML snippet's window is not the Visu's implicit size"
else
  cat "$work/qml.log"
  fail "the README's QML snippet draws no frame in the qml runtime"
fi
grep -iE "qml.*(error|is not a type|not installed|unavailable)" "$work/qml.log" &&
  fail "the qml runtime reports errors for the README's QML snippet"

[ "$failures" -eq 0 ] && echo "PASS: the README's snippets build and run"
[ "$failures" -eq 0 ]
