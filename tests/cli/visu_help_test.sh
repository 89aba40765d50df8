#!/bin/sh
# Every command of visu answers --help, and refuses options it does not know.
# The manual pages and the bash completion made from the help texts say the same.
# Usage: visu_help_test.sh PATH_TO_VISU DOC_FOLDER
. "$(dirname "$0")/checks.sh"
doc=$2

"$visu" --help > "$work/overview"
check "visu --help exits with 0" 0 $?
check "visu help is visu --help" "$(cat "$work/overview")" "$("$visu" help)"
"$visu" > /dev/null 2> "$work/err"
check "visu without a command exits with 2" 2 $?
check "and shows the overview on standard error" "$(cat "$work/overview")" "$(cat "$work/err")"
check "the version" 1 "$("$visu" --version | grep -cE '^visu \(Visualization\) [0-9]+\.[0-9]+(\.[0-9]+)?$')"

# The commands as the overview lists them.
commands=$(sed -n '/^Commands:/,/^$/p' "$work/overview" | awk '/^  [a-z]/ {print $1}' | sort -u)
check "the overview lists every command" \
  "bands help meter palette register render run signal typelib unregister" "$(echo $commands)"
for c in $commands; do
  "$visu" "$c" --help > "$work/help" 2> "$work/err"
  check "visu $c --help exits with 0" 0 $?
  check "visu $c --help prints nothing on standard error" "" "$(cat "$work/err")"
  check "visu $c --help starts with its usage" "Usage: visu $c" "$(head -c $((12 + ${#c})) "$work/help")"
  check "visu help $c is visu $c --help" "$(cat "$work/help")" "$("$visu" help "$c")"
  [ "$c" = help ] && continue
  "$visu" "$c" -h > "$work/short"
  check "visu $c -h is visu $c --help" "$(cat "$work/help")" "$(cat "$work/short")"
  "$visu" "$c" --frobnicate > "$work/out" 2> "$work/err"
  check "visu $c --frobnicate exits with 2" 2 $?
  check "visu $c --frobnicate writes nothing on standard output" "" "$(cat "$work/out")"
  check "visu $c --frobnicate names the option in one line" \
    "visu $c: unknown option \"--frobnicate\"; \"visu $c --help\" lists the options." \
    "$(cat "$work/err")"
done
"$visu" help frobnicate > /dev/null 2> "$work/err"
check "help for an unknown command exits with 2" 2 $?
check "and says so" 'visu help: no command "frobnicate"; "visu help" lists them.' "$(cat "$work/err")"
"$visu" --frobnicate > /dev/null 2> "$work/err"
check "an unknown option before the command exits with 2" 2 $?
"$visu" typelib extra > /dev/null 2>&1
check "typelib takes no arguments" 2 $?
"$visu" bands -5 > /dev/null
check "a negative reading is not an option" 0 $?
check "the run help lists the properties" 1 "$("$visu" run --help | grep -c 'PeaksFallOf PeaksON Enabled')"

for page in visu Demoshell; do
  check "the manual page of $page formats without warnings" "" "$(groff -man -ww -z "$doc/$page.1" 2>&1)"
done
for c in $commands; do
  check "the manual page has a section for $c" 1 "$(grep -c "^\.SS \"visu $c\"$" "$doc/visu.1")"
done
check "the manual page has render's options" 1 "$(grep -c '^\\fB\\-\\-fps N\\fR$' "$doc/visu.1")"
complete_visu() {  # complete_visu WORD...: what bash offers for the last word
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _visu; echo "${COMPREPLY[*]}"' \
    sh "$doc/completions/visu" visu "$@"
}
check "completion of a command" "run render register" "$(complete_visu r)"
check "completion of a command's options" "--size --set" "$(complete_visu render --s)"
check "completion of a property name" "VisualizationType=" "$(complete_visu run --set Vis)"
check "completion of meter's options" "--seconds --server" "$(complete_visu meter --se)"
check "completion of a file after --out" "$work/overview" "$(complete_visu render --out "$work/ov")"
# Values after --set NAME=, as bash hands them over: it splits the word at "=" (COMP_WORDBREAKS
# holds it), and also without that split.
check "an enumeration's names after --set NAME=S" "Spectrum SpecOsciliscope Sonar" \
  "$(complete_visu run --set VisualizationType = S)"
check "one of them" "Sonar" "$(complete_visu render --set visualizationtype = So)"
check "all of them right after the =" "Custom YellowStyle XrayStyle" "$(complete_visu run --set GraficStyle =)"
check "the word unsplit keeps its name" "VisualizationType=Sonar" "$(complete_visu run --set VisualizationType=So)"
check "True and False for a Boolean" "True False" "$(complete_visu run --set PeaksON =)"
check "the forms of a colour" "# 0x" "$(complete_visu run --set LineColor =)"
check "nothing for a number" "" "$(complete_visu run --set RefreshSpeed = 4)"
check "a value is not a property name" "" "$(complete_visu run --set VisualizationType = Vis)"
# The outputs after --sink are the server's, asked with pactl (here a stand-in that answers as a
# server with two outputs would, and one that answers as no server does).
mkdir "$work/bin" "$work/noserver"
printf '#!/bin/sh\n[ "$*" = "list short sinks" ] || exit 1\n[ -n "${PULSE_SERVER:-}" ] && { printf "0\\tother\\tm\\ts16le\\tIDLE\\n"; exit 0; }\nprintf "0\\tdemo\\tmodule-null-sink.c\\ts16le 2ch 44100Hz\\tSUSPENDED\\n1\\thdmi\\tm\\ts16le\\tIDLE\\n"\n' > "$work/bin/pactl"
printf '#!/bin/sh\necho "Connection failure: Connection refused" >&2\nexit 1\n' > "$work/noserver/pactl"
chmod +x "$work/bin/pactl" "$work/noserver/pactl"
check "the server's outputs after --sink" "demo hdmi" "$(PATH="$work/bin:$PATH" complete_visu meter --sink '')"
check "those that start so" "hdmi" "$(PATH="$work/bin:$PATH" complete_visu meter --sink h)"
check "of the server --server names" "other" "$(PATH="$work/bin:$PATH" complete_visu meter --server unix:/x --sink '')"
check "nothing when no server answers" "" "$(PATH="$work/noserver:$PATH" complete_visu meter --sink '')"

# The manual page's closing sections, made from the overview's.
for section in '"EXIT STATUS"' '"ENVIRONMENT"' '"FILES"' '"EXAMPLES"'; do
  check "visu's manual page has $section" 1 "$(grep -c "^\.SH $section\$" "$doc/visu.1")"
done
check "its environment names the registry's variable" 1 "$(sed -n '/^\.SH "ENVIRONMENT"/,/^\.SH/p' "$doc/visu.1" | grep -c '^\\fBVISUALIZATION_REGISTRY\\fR$')"
for variable in VISU_SINK PULSE_SERVER; do
  check "and $variable" 1 "$(sed -n '/^\.SH "ENVIRONMENT"/,/^\.SH/p' "$doc/visu.1" | grep -c "^\\\\fB$variable\\\\fR")"
done
check "the closing sections follow the commands" ".SH COMMANDS .SH \"EXIT STATUS\"" \
  "$(grep -E '^\.SH (COMMANDS|"EXIT STATUS")' "$doc/visu.1" | tr '\n' ' ' | sed 's/ $//')"
for section in '"EXIT STATUS"' ENVIRONMENT FILES EXAMPLES; do
  check "Demoshell's manual page has $section" 1 "$(grep -c "^\.SH $section\$" "$doc/Demoshell.1")"
done
check "Demoshell's options" "--print-fps --properties" "$(bash -c '. "$1"; COMP_WORDS=(Demoshell --pr); COMP_CWORD=1; _Demoshell; echo "${COMPREPLY[*]}"' sh "$doc/completions/Demoshell")"

[ "$failures" -eq 0 ] && echo "visu help: all checks passed"
exit "$failures"
