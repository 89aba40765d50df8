#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing, and never one
# whose installation would remove another: apt is asked first with a simulation, and if its
# plan removes anything, nothing is installed and the message says what to do instead.
#
# Usage: scripts/install-deps.sh [--dry-run] [--sound-server] PACKAGE...
#   --sound-server  also the sound server the tests run their private servers of: the one the
#                   machine has (PulseAudio, or PipeWire with its pulse server), PulseAudio on a
#                   machine with neither, and each one VISU_SOUND_SERVERS names
#                   ("pulseaudio,pipewire"), with the client tools pactl and pacat.
#   --dry-run       prints what it would install and apt's simulated plan, and installs nothing.
set -eu

dry_run=""
sound=""
while [ $# -gt 0 ]; do
  case $1 in
    --dry-run) dry_run=1 ;;
    --sound-server) sound=1 ;;
    --) shift; break ;;
    -*) echo "install-deps.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

wanted="$*"
if [ -n "$sound" ]; then
  # The packages of each server, as the tests start it.
  pulse_packages="pulseaudio"
  pipewire_packages="pipewire-bin wireplumber pipewire-pulse dbus"
  servers=""
  installed pulseaudio && servers="$servers pulseaudio"
  installed pipewire-pulse && servers="$servers pipewire"
  for name in $(echo "${VISU_SOUND_SERVERS:-}" | tr ',' ' ' | tr 'A-Z' 'a-z'); do
    case $name in
      pulseaudio | pipewire) servers="$servers $name" ;;
      *) echo "install-deps.sh: VISU_SOUND_SERVERS names \"$name\"; it takes pulseaudio and pipewire" >&2; exit 2 ;;
    esac
  done
  # A machine with neither gets one; a machine with one never gets the other unasked.
  [ -n "$servers" ] || servers="pulseaudio"
  for name in $servers; do
    case $name in
      pulseaudio) wanted="$wanted $pulse_packages" ;;
      pipewire) wanted="$wanted $pipewire_packages" ;;
    esac
  done
  wanted="$wanted pulseaudio-utils"
fi

missing=""
for p in $wanted; do
  case " $missing " in *" $p "*) continue ;; esac
  installed "$p" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  [ -n "$dry_run" ] && echo "Nothing to install."
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
[ -n "$dry_run" ] || $sudo apt-get update -qq

# Asks apt for its plan for the given packages into $plan; stops when apt cannot make one.
simulate() {
  LC_ALL=C apt-get -s install --no-install-recommends "$@" > "$plan" 2>&1 || {
    echo "install-deps.sh: apt cannot install $*:" >&2
    cat "$plan" >&2
    exit 1
  }
}
# The packages the plan in $plan removes, on one line.
removed() {
  sed -n 's/^Remv \([^ ]*\).*/\1/p' "$plan" | tr '\n' ' ' | sed 's/ $//'
}

# What to install in place of a package whose installation removes the given ones.
instead() {
  case $1 in
    pulseaudio)
      case $2 in
        *pipewire*) echo "this machine's sound server is PipeWire, and the tests use it: leave pulseaudio out of VISU_SOUND_SERVERS (its pulse server, pipewire-pulse with wireplumber, installs beside it and removes nothing)" ;;
        *) echo "install PulseAudio yourself once you have decided about those packages, or a machine's own PipeWire (pipewire-pulse, wireplumber) serves the tests as well" ;;
      esac ;;
    pipewire-pulse | pipewire-bin | wireplumber)
      echo "leave VISU_SOUND_SERVERS unset, and the tests use the PulseAudio this machine has" ;;
    *) echo "install $1 yourself once you have decided about those packages" ;;
  esac
}

plan=$(mktemp)
trap 'rm -f "$plan"' EXIT
simulate $missing
all_removed=$(removed)
if [ -n "$all_removed" ]; then
  # Which of the packages asked for brings the removals along.
  named=""
  for p in $missing; do
    simulate "$p"
    gone=$(removed)
    [ -n "$gone" ] || continue
    echo "install-deps.sh: installing $p would remove $gone; nothing was installed. Instead: $(instead "$p" "$gone")." >&2
    named=1
  done
  [ -n "$named" ] || echo "install-deps.sh: installing$missing together would remove $all_removed; nothing was installed. Instead: install them yourself once you have decided about those packages." >&2
  exit 1
fi

if [ -n "$dry_run" ]; then
  echo "Would install:$missing"
  grep -E '^(Inst|Remv)' "$plan" || true
  exit 0
fi
echo "Installing:$missing"
# --no-remove: should the plan have changed since the simulation, apt stops rather than remove.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-remove --no-install-recommends $missing
