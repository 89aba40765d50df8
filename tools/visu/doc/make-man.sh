#!/bin/sh
# Writes the manual page of visu or of Demoshell, made from the program's own help texts.
# Usage: make-man.sh PROGRAM NAME "SUMMARY" OUTPUT
#   For visu (NAME visu) every command's help becomes its own subsection.
set -eu
program=$1 name=$2 summary=$3 output=$4
dir=$(dirname "$0")
version=$("$program" --version | awk '{print $NF; exit}')
upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
tmp="$output.tmp"
{
  echo ".TH $upper 1 \"\" \"Visualization $version\" \"User Commands\""
  echo ".SH NAME"
  echo "$name \\- $summary"
  echo ".SH SYNOPSIS"
  "$program" --help | awk -v usage=1 -f "$dir/help2man.awk" | sed -n '1,/^\.fi$/p'
  echo ".SH DESCRIPTION"
  # The overview up to its closing sections, which become sections of the page of their own.
  closing='/^(Exit status|Environment|Files|Examples):$/'
  "$program" --help | awk "$closing { exit } { print }" | awk -v usage=0 -f "$dir/help2man.awk" |
    sed '1{/^\.PP$/d}'
  if [ "$name" = visu ]; then
    echo ".SH COMMANDS"
    for c in $("$program" --help | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}' | uniq); do
      echo ".SS \"visu $c\""
      "$program" help "$c" | awk -v usage=1 -v heading=TP -f "$dir/help2man.awk" |
        sed 's/^\.TP "\(.*\)"$/.PP\n\\fB\1:\\fR/'
    done
    "$program" --help | awk "$closing { on = 1 } on { print }" |
      awk -v usage=0 -v heading=SH -f "$dir/help2man.awk" | sed -E 's/^\.SH "(.*)"$/.SH "\U\1"/'
  else
    # Demoshell's help is Qt's list of options; the rest of its page is written here.
    cat "$dir/Demoshell.sections"
  fi
  echo ".SH SEE ALSO"
  if [ "$name" = visu ]; then other=Demoshell; else other=visu; fi
  printf '%s\n' "\\fB$other\\fR(1)"
} > "$tmp"
mv "$tmp" "$output"
