# What the command-line tests share; sourced by them, with the tool's path as their first
# argument. It gives each test a folder of its own ($work, removed at the end, after the
# test's own at_exit) and a private registry in it, never the user's own.
set -u
visu=$1
work=$(mktemp -d)
at_exit() { :; }
trap 'at_exit; rm -rf "$work"' EXIT
VISUALIZATION_REGISTRY="$work/registry"
export VISUALIZATION_REGISTRY

# check DESCRIPTION EXPECTED ACTUAL
failures=0
check() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
