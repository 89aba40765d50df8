#!/bin/sh
# The SDK as a user meets it: installed into a private prefix, both examples built against the
# install (find_package, and pkg-config for the widget one) and run on the offscreen platform;
# the library exports only its public API and nothing installed looks into the build tree.
# Usage: consumer_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
cmake=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Everything below runs in a private home: no user's package registry, settings or server.
export HOME="$work/home" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
  XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" VISUALIZATION_REGISTRY="$work/registry"
mkdir -p "$HOME"

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
library=$(find "$prefix" -name 'libVisualization.so.*.*.*' | head -n 1)
[ -n "$library" ] || { find "$prefix"; echo "FAIL: no versioned libVisualization installed"; exit 1; }
libdir=$(dirname "$library")

# Installed binaries find their libraries relative to themselves.
for elf in $(find "$prefix" -type f \( -name '*.so*' -o -perm -u+x \)); do
  readelf -h "$elf" > /dev/null 2>&1 || continue
  paths=$(readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  case "$paths" in
    *"$build"* | *"$src"*) fail "$elf looks into the build tree: $paths" ;;
  esac
  for p in $(echo "$paths" | tr ':' ' '); do
    case "$p" in '$ORIGIN'*) ;; *) fail "$elf has a search path not relative to itself: $p" ;; esac
  done
done

# Exported: the four component-server entry points, the public classes (namespace
# visualization) and the C++ runtime's vague-linkage symbols; nothing of the internals.
nm -D --defined-only "$library" | awk '{print $3}' | c++filt > "$work/exports"
grep -vE '^(DllGetClassObject|DllCanUnloadNow|DllRegisterServer|DllUnregisterServer)$' "$work/exports" |
  grep -vE '^(_edata|_end|__bss_start|_init|_fini)$' |
  grep -vE '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(std|__gnu_cxx)::' |
  grep -vE '(^|[ (<,*&])visualization::' > "$work/unexpected"
if [ -s "$work/unexpected" ]; then
  fail "the library exports internals:"
  head -n 20 "$work/unexpected"
fi
public=$(grep -cE '(^|[ (<,*&])visualization::' "$work/exports")
echo "libVisualization exports $(wc -l < "$work/exports") dynamic symbols, $public of the public classes"

# The five lines a user writes, as the examples have them.
for example in widget qml; do
  "$cmake" -S "$src/examples/$example" -B "$work/$example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/$example.log" 2>&1 &&
    "$cmake" --build "$work/$example" >> "$work/$example.log" 2>&1 ||
    { cat "$work/$example.log"; fail "the $example example does not build against the install"; }
done
PKG_CONFIG_PATH="$libdir/pkgconfig"
export PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs visualization) || fail "pkg-config does not know visualization"
# The prefix as installed, in the plain form pkg-config filters system folders by.
pc_prefix=$(pkg-config --variable=prefix visualization)
[ "$pc_prefix" = "$prefix" ] || fail "visualization.pc gives the prefix $pc_prefix, not $prefix"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++17 -fPIC -o "$work/widget-pkg-config" "$src/examples/widget/main.cpp" $flags \
  -Wl,-rpath,"$libdir" > "$work/pkg-config.log" 2>&1 ||
  { cat "$work/pkg-config.log"; fail "the widget example does not build with pkg-config"; }

for program in "$work/widget/visu-widget-example" "$work/widget-pkg-config" \
  "$work/qml/visu-qml-example"; do
  [ -x "$program" ] || { fail "$program was not built"; continue; }
  readelf -d "$program" | grep -q "$build" && fail "$program was linked against the build tree"
  # An example that never reaches its frames is stopped, not waited for.
  printf '#!/bin/sh\nexec timeout 60 "%s"\n' "$program" > "$work/timed"
  chmod +x "$work/timed"
  QML_IMPORT_PATH="$libdir/qt6/qml" sh "$src/tests/widget/run_example.sh" "$work/timed" \
    > "$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$program"; }
  echo "$(basename "$program"): $(grep -E 'frames drawn|round-tripped' "$work/run.log" | tr '\n' ' ')"
done

# The installed Demoshell, started as from the desktop's menu with nothing registered yet,
# records the installed library itself and draws its frames (on a private sound server).
. "$src/scripts/private-sound-server.sh"
mkdir "$work/sound"
if sound_server_start "$work/sound" sdk > "$work/sound.log" 2>&1; then
  ( sound_server_exec=1; QT_QPA_PLATFORM=offscreen \
    sound_server_run env VISUALIZATION_REGISTRY="$work/registry" "$prefix/bin/Demoshell" \
    --print-fps > "$work/demoshell.log" 2>&1 ) &
  demoshell_pid=$!
  tries=0
  until grep -q '^lblFps [1-9]' "$work/demoshell.log" 2>/dev/null || [ "$tries" -ge 300 ] ||
    ! kill -0 "$demoshell_pid" 2>/dev/null; do
    tries=$((tries + 1))
    sleep 0.1
  done
  kill "$demoshell_pid" 2>/dev/null
  wait "$demoshell_pid" 2>/dev/null
  sound_server_stop
  grep -q '^lblFps [1-9]' "$work/demoshell.log" ||
    fail "the installed Demoshell drew no frames unregistered: $(head -3 "$work/demoshell.log")"
  grep -qF "$libdir/libVisualization.so" "$work/registry" 2>/dev/null ||
    fail "the installed Demoshell did not register the installed library"
  rm -f "$work/registry"
else
  fail "no private sound server for Demoshell: $(tail -3 "$work/sound.log")"
fi

# The installed tool registers the installed library and runs a control from it.
"$prefix/bin/visu" register > "$work/register.log" 2>&1 || fail "the installed visu cannot register"
grep -qF "$libdir/libVisualization.so" "$work/register.log" ||
  fail "the installed visu registers another library: $(cat "$work/register.log")"
QT_QPA_PLATFORM=offscreen "$prefix/bin/visu" run --ms 100 --state "$work/state.json" ||
  fail "the installed visu cannot run the installed control"
grep -q '"FrameCount"' "$work/state.json" 2>/dev/null || fail "the installed visu wrote no state"

# The installed GStreamer element loads from GStreamer's plugin folder under the prefix and
# finds the private libraries by itself; the registry is the test's own.
plugin=$(find "$prefix" -name libgstvisualization.so | head -n 1)
if [ -z "$plugin" ]; then
  fail "no GStreamer plugin installed"
else
  case "$plugin" in */gstreamer-1.0/libgstvisualization.so) ;; *) fail "plugin in $plugin" ;; esac
  GST_REGISTRY="$work/gst-registry.bin" GST_PLUGIN_PATH=$(dirname "$plugin") \
    gst-inspect-1.0 visuscope > "$work/inspect.log" 2>&1 &&
    grep -q 'Klass *Visualization' "$work/inspect.log" ||
    fail "the installed plugin does not load: $(head -5 "$work/inspect.log")"
fi

[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
