#!/bin/sh
# The Debian packages on a clean system: a fresh minimal chroot made by debootstrap from the
# mirror apt already uses, the packages installed there with apt, and there the programs run
# (visu --version, register, run, render to a GIF; Demoshell --version on the offscreen
# platform) and the README's two ways to build against the library (CMake, pkg-config) tried
# against /usr. The chroot lives in the package build folder and is removed at the end; the
# host's downloaded packages are linked in, not downloaded again, and nothing is written
# outside that folder.
# Skips with one line when it may not make a chroot (not root and no sudo without a
# password, or no chroot or mount namespace allowed) or cannot reach the mirror.
# Usage: scripts/package-check.sh PACKAGE_BUILD_FOLDER
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$build/package-check
root=$work/root

skip() {
  echo "package-check: skipped: $*"
  exit 0
}
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}

set -- "$build"/*.deb
[ -e "$1" ] || fail "no packages in $build; make package makes them"

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo > /dev/null 2>&1 && sudo -n true 2> /dev/null; then
  as_root="sudo -n"
else
  skip "debootstrap needs root, or sudo without a password"
fi
command -v debootstrap > /dev/null 2>&1 || fail "debootstrap is not installed (make package-check installs it)"
# The programs in the chroot run in a mount and process namespace of their own, so /proc is
# mounted only there and nothing stays mounted in the chroot when they end, however they end.
$as_root unshare --mount --pid --fork --mount-proc true 2> /dev/null ||
  skip "no mount and process namespace may be made here"
$as_root chroot / true 2> /dev/null || skip "chroot is not permitted here"

# The host's release, and its Debian entries from the one-line and deb822 source lists:
# "URI SUITE COMPONENT..." a line.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || skip "/etc/os-release names no release for debootstrap"
sources=$(
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" { $1 = ""; print substr($0, 2) }'
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Stanzas are separated by blank lines (a comment line is none); each may list several URIs
    # and suites.
    sed '/^[ \t]*#/d' "$file" | awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no")
          for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print uris[u], suites[s], comps
        types = ""; enabled = ""; comps = ""; nu = 0; ns = 0
      }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); $1 = ""; value = substr($0, 2) }
      key == "types:" { types = value }
      key == "enabled:" { enabled = tolower(value) }
      key == "uris:" { nu = split(value, uris, " ") }
      key == "suites:" { ns = split(value, suites, " ") }
      key == "components:" { comps = value }
      END { flush() }'
  done
)
mirror=$(echo "$sources" | awk -v suite="$codename" '$2 == suite { print $1; exit }')
[ -n "$mirror" ] || skip "apt's sources name no mirror of $codename"
# The release's updates and security entries too: the packages were built against the host's
# libraries, which may come from them.
chroot_sources=$(echo "$sources" | awk -v suite="$codename" \
  '$2 == suite || $2 == suite "-updates" || $2 == suite "-security" { print "deb " $0 }' | sort -u)
wget -q -T 20 -t 2 -O /dev/null "${mirror%/}/dists/$codename/Release" ||
  skip "debootstrap cannot reach the mirror $mirror"

cleanup() {
  # --one-file-system: should anything still be mounted inside, it is left, not emptied.
  $as_root rm -rf --one-file-system "$work"
}
cleanup
trap cleanup EXIT
trap 'exit 130' INT TERM
$as_root mkdir -p "$work/cache"
# The packages apt already downloaded, linked (same file system) or else fetched again.
$as_root find /var/cache/apt/archives -maxdepth 1 -name '*.deb' \
  -exec cp -l -t "$work/cache/" {} + 2> /dev/null || true

echo "package-check: debootstrap --variant=minbase $codename from $mirror"
$as_root debootstrap --variant=minbase --cache-dir="$work/cache" "$codename" "$root" "$mirror" \
  > "$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log"; fail "debootstrap did not make the chroot"; }

inroot() {
  $as_root env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    unshare --mount --pid --fork --mount-proc="$root/proc" chroot "$root" "$@"
}
echo "$chroot_sources" | $as_root tee "$root/etc/apt/sources.list" > /dev/null
$as_root cp /etc/resolv.conf "$root/etc/resolv.conf"
$as_root mkdir -p "$root/tmp/debs" "$root/tmp/src"
$as_root cp "$@" "$root/tmp/debs/"
debs=$(for deb in "$@"; do echo "/tmp/debs/${deb##*/}"; done)
$as_root chmod -R a+rX "$root/tmp/debs"
$as_root cp -r "$src/examples" "$root/tmp/src/"
$as_root cp "$src/tests/widget/run_example.sh" "$root/tmp/src/"

echo "package-check: apt-get install $(cd "$build" && echo *.deb) and a compiler"
inroot apt-get update -q > "$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get update"; }
$as_root find "$work/cache" -maxdepth 1 -name '*.deb' \
  -exec cp -l -t "$root/var/cache/apt/archives/" {} + 2> /dev/null || true
# shellcheck disable=SC2086 # the packages are words
inroot apt-get install -y -q --no-install-recommends $debs g++ cmake make pkg-config \
  >> "$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt cannot install the packages"; }
echo "package-check: $(inroot dpkg-query -W -f '${Package}\n' | wc -l) packages in the chroot"

# What the packages recommend exists in the archive: apt passes over a recommendation it
# does not know without a word.
for deb in "$@"; do
  for name in $(dpkg-deb -f "$deb" Recommends | tr -s ',|' '\n' | sed 's/(.*//'); do
    inroot apt-cache show --no-all-versions "$name" > /dev/null 2>&1 ||
      fail "$(dpkg-deb -f "$deb" Package) recommends $name, which apt does not know"
  done
done

$as_root tee "$root/tmp/check.sh" > /dev/null << 'EOF'
set -eu
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run XDG_CONFIG_HOME=/tmp/home/.config \
  QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cd /tmp
fail() { echo "package-check: FAILED in the chroot: $*" >&2; exit 1; }
say() { echo "package-check: $*"; }

say "$(visu --version)"
registered=$(visu register) || fail "visu register"
case $registered in
  *" /usr/lib/"*"/libVisualization.so.1"*) say "$registered" ;;
  *) fail "visu register recorded another library: $registered" ;;
esac
visu run --ms 200 --set VisualizationType=Bar --reading 20000 --png run.png --state state.json ||
  fail "visu run"
grep -q '"FrameCount"' state.json || fail "visu run wrote no state"
[ "$(head -c 8 run.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "visu run wrote no PNG"
say "visu run: $(wc -c < run.png) bytes of PNG"

# One second of the test signal as a WAV file of 32-bit floats, 44.1 kHz stereo.
visu signal 2> /dev/null | head -c 352800 > signal.raw || true
perl -e 'print pack("A4VA4A4VvvVVvvA4V", "RIFF", 36 + $ARGV[0], "WAVE", "fmt ", 16, 3, 2,
  44100, 352800, 8, 32, "data", $ARGV[0])' "$(wc -c < signal.raw)" > signal.wav
cat signal.raw >> signal.wav
visu render signal.wav --out signal.gif --quiet || fail "visu render"
[ "$(head -c 6 signal.gif)" = GIF89a ] || fail "visu render wrote no GIF"
say "visu render: $(wc -c < signal.gif) bytes of GIF"

say "$(Demoshell --version 2>&1)"

# The README's two ways, against /usr only.
cmake -S src/examples/widget -B widget-cmake > cmake.log 2>&1 && cmake --build widget-cmake >> cmake.log 2>&1 ||
  { cat cmake.log; fail "the CMake consumer does not build"; }
cflags=$(pkg-config --cflags visualization) || fail "pkg-config does not know visualization"
for flag in $cflags; do
  [ "$flag" != -I/usr/include ] || fail "pkg-config --cflags gives -I/usr/include: $cflags"
done
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++17 -fPIC -o widget-pkg-config src/examples/widget/main.cpp \
  $(pkg-config --cflags --libs visualization) || fail "the pkg-config consumer does not build"
for program in widget-cmake/visu-widget-example widget-pkg-config; do
  sh src/run_example.sh "$PWD/$program" > run.log 2>&1 || { cat run.log; fail "$program does not run"; }
  say "$program: $(grep 'frames drawn' run.log)"
done
EOF
inroot sh /tmp/check.sh
echo "package-check: ok"
