#!/bin/sh
# visu bands from the outside: output format, standard input, and what bad input does.
# Usage: visu_bands_test.sh PATH_TO_VISU
. "$(dirname "$0")/checks.sh"

level0="2 1 66 45 0 24 0 16 16 14 0 11 11 10 0 0 95 86 80 66 58 49 44 0 32 28 24 22 0 16 10 5 3 2 2 1 1 1 1 1 90 83 76 71 66 0 58 55 52 0"
half="90 40 23 12 6 2 30 25 24 21 19 17 16 16 15 15 14 13 12 10 89 76 67 61 49 43 38 33 30 25 5 15 1 15 1 15 71 15 55 15 45 15 38 15 33 15 29 15 26 15"
full="190 90 56 35 22 15 10 6 6 4 2 1 1 52 20 0 95 86 80 66 58 49 44 0 32 28 24 22 0 16 10 5 3 2 2 1 22 1 1 1 90 83 76 22 66 0 58 55 52 0"

check "reading 0 as an argument" "$level0" "$("$visu" bands 0)"
check "a negative reading is its magnitude" "$full" "$("$visu" bands -32767)"

seq 0 32768 > "$work/readings"
"$visu" bands - < "$work/readings" > "$work/bands"
check "exit status for every reading" 0 $?
check "one line per reading" 32769 "$(wc -l < "$work/bands" | tr -d ' ')"
check "reading 16384" "$half" "$(sed -n 16385p "$work/bands")"
check "reading 32767" "$full" "$(sed -n 32768p "$work/bands")"
check "every line has 50 values" 0 "$(awk 'NF != 50' "$work/bands" | wc -l | tr -d ' ')"

printf '0\n 16384 \nfoo\n1\n' | "$visu" bands - > "$work/out" 2> "$work/err"
check "a bad line exits with 2" 2 $?
check "lines before the bad one are printed" "$level0
$half" "$(cat "$work/out")"
check "the message names the line and its text" 'visu bands: line 3 is not a 32-bit integer: "foo".' "$(cat "$work/err")"

for bad in 2147483648 1.5 "" 0x10; do
  "$visu" bands 5 "$bad" > /dev/null 2> "$work/err"
  check "argument '$bad' exits with 2" 2 $?
  grep -q 'argument 2 is not a 32-bit integer' "$work/err" || check "message for '$bad'" "argument 2 ..." "$(cat "$work/err")"
done

# A stream without line ends is refused at the first long line, not read into memory.
prlimit --as=3221225472 "$visu" bands - < /dev/zero > /dev/null 2> "$work/err"
check "an endless line exits with 2" 2 $?
check "and says the limit" "visu bands: line 1 is longer than 1024 bytes; a reading is a 32-bit integer." "$(cat "$work/err")"

"$visu" bands > /dev/null 2>&1
check "no readings exits with 2" 2 $?
"$visu" frobnicate > /dev/null 2>&1
check "an unknown command exits with 2" 2 $?

[ "$failures" -eq 0 ] && echo "visu bands: all checks passed"
exit "$failures"
