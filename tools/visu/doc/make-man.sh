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
  "$program" --help | awk -v usage=0 -f "$dir/help2man.awk" | sed '1{/^\.PP$/d}'
  if [ "$name" = visu ]; then
    echo ".SH COMMANDS"
    for c in $("$program" --help | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}' | uniq); do
      echo ".SS \"visu $c\""
      "$program" help "$c" | awk -v usage=1 -v heading=TP -f "$dir/help2man.awk" |
        sed 's/^\.TP "\(.*\)"$/.PP\n\\fB\1:\\fR/'
    done
    echo ".SH ENVIRONMENT"
    echo ".TP"
    printf '%s\n' '\fBVISUALIZATION_REGISTRY\fR'
    echo "the registry file hosts create the control from; by default"
    printf '%s\n' '\fI$XDG_CONFIG_HOME/visualization/registry\fR (\fI~/.config/visualization/registry\fR).'
  fi
  echo ".SH SEE ALSO"
  if [ "$name" = visu ]; then other=Demoshell; else other=visu; fi
  printf '%s\n' "\\fB$other\\fR(1)"
} > "$tmp"
mv "$tmp" "$output"
