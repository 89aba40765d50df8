#!/bin/sh
# The install step on made-up machines: apt and dpkg are stand-ins that know which packages a
# machine has and what installing pulseaudio does beside PipeWire's desktop packages, as
# Debian's do. Nothing here reaches the real apt.
# Usage: install_deps_test.sh INSTALL_DEPS_SCRIPT
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$1"; failures=$((failures + 1)); }

mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
for p in $INSTALLED; do [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$CALLS"
[ "$1" = "-s" ] || exit 0
shift 3  # -s install --no-install-recommends
for p in "$@"; do
  echo "Inst $p (1.0 Debian:12 [amd64])"
  # pulseaudio conflicts with the packages that make PipeWire the desktop's sound server
  if [ "$p" = pulseaudio ]; then
    for q in $INSTALLED; do
      case $q in pipewire-audio | pipewire-alsa) echo "Remv $q [1.0]" ;; esac
    done
  fi
done
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"

# run NAME INSTALLED SERVERS ARGS...: the script's status, output and apt calls in $work/NAME.*
run() {
  name=$1 installed=$2 servers=$3
  shift 3
  : > "$work/$name.calls"
  PATH="$work/bin:$PATH" INSTALLED="$installed" CALLS="$work/$name.calls" \
    VISU_SOUND_SERVERS="$servers" sh "$script" "$@" > "$work/$name.out" 2>&1
  echo $? > "$work/$name.status"
}
# expect NAME STATUS PATTERN: the run ended with STATUS and its output matches PATTERN
expect() {
  [ "$(cat "$work/$1.status")" -eq "$2" ] || fail "$1: status $(cat "$work/$1.status"), not $2: $(cat "$work/$1.out")"
  grep -qE "$3" "$work/$1.out" || fail "$1: no line matching \"$3\" in: $(cat "$work/$1.out")"
}
# never NAME PATTERN: no line of its output matches
never() {
  ! grep -qE "$2" "$work/$1.out" || fail "$1: \"$2\" in: $(cat "$work/$1.out")"
}

desktop_pipewire="cmake pipewire-bin pipewire-pulse wireplumber pipewire-audio pipewire-alsa dbus"
desktop_pulse="cmake pulseaudio"

# A PipeWire desktop: its own server serves the tests; pulseaudio is never asked for.
run pipewire "$desktop_pipewire" "" --dry-run --sound-server cmake
expect pipewire 0 "^Would install: pulseaudio-utils$"
never pipewire "Inst pulseaudio "

# A PipeWire desktop where PulseAudio is asked for: refused, naming what would go and why.
run refused "$desktop_pipewire" "pulseaudio" --dry-run --sound-server cmake
expect refused 1 "installing pulseaudio would remove pipewire-audio pipewire-alsa; nothing was installed\. Instead: .*pipewire-pulse"
[ "$(grep -c . "$work/refused.out")" -eq 1 ] || fail "refused: more than one line: $(cat "$work/refused.out")"
if [ "$(id -u)" -eq 0 ]; then  # without --dry-run: apt is asked, and never told to install
  run refused-really "$desktop_pipewire" "pulseaudio" --sound-server cmake
  expect refused-really 1 "would remove pipewire-audio pipewire-alsa"
  ! grep -q " -y " "$work/refused-really.calls" || fail "refused-really: apt installed: $(cat "$work/refused-really.calls")"
fi

# A PulseAudio desktop: never a second server, not even PipeWire's that installs beside it.
run pulse "$desktop_pulse" "" --dry-run --sound-server cmake
expect pulse 0 "^Would install: pulseaudio-utils$"
never pulse "pipewire"

# A machine with no sound server: PulseAudio.
run fresh "" "" --dry-run --sound-server cmake
expect fresh 0 "^Would install: cmake pulseaudio pulseaudio-utils$"

# CI asks for both on a PulseAudio machine: PipeWire comes beside it.
run both "$desktop_pulse" "pulseaudio,PipeWire" --dry-run --sound-server cmake
expect both 0 "^Would install: pipewire-bin wireplumber pipewire-pulse dbus pulseaudio-utils$"

# Everything there: apt is not asked at all.
run complete "$desktop_pulse pulseaudio-utils" "" --sound-server cmake
[ "$(cat "$work/complete.status")" -eq 0 ] || fail "complete: $(cat "$work/complete.out")"
[ ! -s "$work/complete.calls" ] || fail "complete: apt was called: $(cat "$work/complete.calls")"

run unknown "$desktop_pulse" "jack" --dry-run --sound-server
expect unknown 2 "VISU_SOUND_SERVERS names \"jack\""

[ "$failures" -eq 0 ] && echo "install step: all checks passed"
exit "$failures"
