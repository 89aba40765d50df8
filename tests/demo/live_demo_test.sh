# Sourced by the shell tests that run the real Demoshell with sound, after their own comment:
# VISU and DEMOSHELL from the arguments; a work folder; fail(), which counts; need TOOL...;
# private_sound NAME, a private sound server with an output NAME and the test's own home and
# XDG folders, a private registry and the library registered in it; and at exit the processes
# whose ids the variables named in $stop_at_exit hold are stopped, then the server, and the
# work folder goes (unless KEEP is set).
set -u
visu=$1
demoshell=$2
. "$(dirname "$0")/../../scripts/private-sound-server.sh"
work=$(mktemp -d)
stop_at_exit="player_pid"
player_pid=""
cleanup() {
  for name in $stop_at_exit; do
    eval "pid=\${$name:-}"
    [ -n "$pid" ] && kill "$pid" 2> /dev/null
  done
  sound_server_stop
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$1"; failures=$((failures + 1)); }
need() {
  for tool; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
  done
}
# From here on everything runs as the private server's client only, never the user's.
private_sound() {
  mkdir "$work/sound"
  sound_server_start "$work/sound" "$1" || { echo "FAIL: the private sound server did not start"; exit 1; }
  sound_server_export
  export VISUALIZATION_REGISTRY="$work/registry"
  "$visu" register > /dev/null || { echo "FAIL: visu register"; exit 1; }
}
