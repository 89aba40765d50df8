# The checks the command-line tests share; sourced by them.
# check DESCRIPTION EXPECTED ACTUAL
failures=0
check() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
