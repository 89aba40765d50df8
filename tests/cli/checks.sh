# What the command-line tests share; sourced by them, with the tool's path as their first
# argument. It gives each test a folder of its own ($work, removed at the end, after the
# test's own at_exit) with a private registry, home and XDG folders in it, never the user's
# own, and clears what would lead the tool to the user's sound server or session bus.
set -u
visu=$1
case $visu in /*) ;; *) visu=$PWD/$visu ;; esac  # also from a test's own folder
work=$(mktemp -d)
at_exit() { :; }
trap 'at_exit; rm -rf "$work"' EXIT
export VISUALIZATION_REGISTRY="$work/registry" HOME="$work/session/home" \
  XDG_CONFIG_HOME="$work/session/config" XDG_RUNTIME_DIR="$work/session/runtime" \
  XDG_STATE_HOME="$work/session/state" XDG_CACHE_HOME="$work/session/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_COOKIE PULSE_CLIENTCONFIG DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE \
  PIPEWIRE_RUNTIME_DIR

# check DESCRIPTION EXPECTED ACTUAL
failures=0
check() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
