#!/bin/sh
# Writes the bash completion of visu or of Demoshell, made from the program's own help texts:
# its commands, each command's options, and which options take a file.
# Usage: make-completion.sh PROGRAM NAME OUTPUT
set -eu
program=$1 name=$2 output=$3
fn=_$(echo "$name" | tr -c 'A-Za-z0-9_\n' _)
tmp="$output.tmp"

# The options of one help text (from the term of each "  -o, --option VALUE   text" line), those
# that take a value, and those whose value is a file or folder.
terms() { awk '/^  -/ { t = substr($0, 3); n = index(t, "  "); if (n) t = substr(t, 1, n - 1); gsub(/,/, "", t); print t }'; }
options() { terms | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^-/) printf "%s ", $i }'; }
value_options() { terms | awk '{ for (i = 1; i < NF; i++) if ($i ~ /^--/ && $(i + 1) !~ /^-/) printf "%s ", $i }'; }
file_options() {
  terms | awk '{ for (i = 1; i < NF; i++) if ($i ~ /^--/ && $(i + 1) ~ /^(FILE|DIR|OUTPUT|SOUND|LIBRARY)/) printf "%s ", $i }'
}

{
  echo "# bash completion for $name, made from its help texts when it was built"
  if [ "$name" = visu ]; then
    commands=$("$program" --help | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}' | uniq | tr '\n' ' ')
    properties=$("$program" help run | sed -n '/^Properties:/,$p' | sed 1d | tr '\n' ' ' | tr -s ' ')
    # What each property takes after --set NAME=, from the type library: an enumeration's
    # member names, True and False, the forms of a colour; nothing for a number or a picture.
    echo "${fn}_values() {"
    echo "  case \${1,,} in"
    "$program" typelib | awk '
      /^enumeration / { e = $2; next }
      e != "" && /^  [A-Za-z0-9_]+ = / { members[e] = members[e] (members[e] == "" ? "" : " ") $1; next }
      /^$/ { e = "" }
      $3 == "put" && $5 == ":" { type[tolower($4)] = $6 }
      END {
        for (p in type) {
          t = type[p]
          if (t in members) v = members[t]
          else if (t == "VARIANT_BOOL") v = "True False"
          else if (t == "OLE_COLOR") v = "# 0x"
          else continue
          printf "    %s) echo '"'"'%s'"'"' ;;\n", p, v
        }
      }' | sort
    echo "  esac"
    echo "}"
    # The outputs of the sound server --server names (else the usual one), when one answers.
    echo "${fn}_sinks() {"
    echo "  local i server=''"
    echo "  for ((i = 1; i < COMP_CWORD; i++)); do [ \"\${COMP_WORDS[i]}\" = --server ] && server=\${COMP_WORDS[i+1]}; done"
    echo "  command -v pactl > /dev/null || return"
    echo "  if [ -n \"\$server\" ]; then"
    echo "    PULSE_SERVER=\$server timeout 2 pactl list short sinks 2> /dev/null | cut -f2"
    echo "  else"
    echo "    timeout 2 pactl list short sinks 2> /dev/null | cut -f2"
    echo "  fi"
    echo "}"
    echo "$fn() {"
    echo "  local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}"
    echo "  local commands='$commands'"
    echo "  if [ \"\$COMP_CWORD\" -eq 1 ]; then"
    echo "    COMPREPLY=(\$(compgen -W \"\$commands --help --version\" -- \"\$cur\"))"
    echo "    return"
    echo "  fi"
    echo "  local options='' files='' values=''"
    echo "  case \${COMP_WORDS[1]} in"
    for c in $commands; do
      help=$("$program" help "$c")
      echo "    $c) options='$(echo "$help" | options)' files='$(echo "$help" | file_options)' values='$(echo "$help" | value_options)' ;;"
    done
    echo "  esac"
    # After --set NAME=: bash splits the word at "=" (COMP_WORDBREAKS), and then replaces only
    # what follows it; without that split the reply carries the name.
    echo "  local name='' value='' before=''"
    echo "  if [ \"\$prev\" = --set ] && [[ \$cur == *=* ]]; then"
    echo "    name=\${cur%%=*} value=\${cur#*=} before=\"\$name=\""
    echo "  elif [ \"\$cur\" = = ] && [ \"\${COMP_WORDS[COMP_CWORD-2]}\" = --set ]; then"
    echo "    name=\$prev"
    echo "  elif [ \"\$prev\" = = ] && [ \"\${COMP_WORDS[COMP_CWORD-3]}\" = --set ]; then"
    echo "    name=\${COMP_WORDS[COMP_CWORD-2]} value=\$cur"
    echo "  fi"
    echo "  if [ -n \"\$name\" ]; then"
    echo "    local taken=\$(${fn}_values \"\$name\")"
    echo "    case \" \$taken \" in *' # '*) compopt -o nospace 2>/dev/null ;; esac"
    echo "    COMPREPLY=(\$(compgen -P \"\$before\" -W \"\$taken\" -- \"\$value\"))"
    echo "    return"
    echo "  fi"
    echo "  if [ \"\$prev\" = --sink ]; then"
    echo "    COMPREPLY=(\$(compgen -W \"\$(${fn}_sinks)\" -- \"\$cur\"))"
    echo "    return"
    echo "  fi"
    echo "  if [ \"\$prev\" = --set ]; then"
    echo "    compopt -o nospace 2>/dev/null"
    echo "    COMPREPLY=(\$(compgen -S = -W '$properties' -- \"\$cur\"))"
    echo "    return"
    echo "  fi"
    echo "  case \" \$files \" in *\" \$prev \"*) compopt -o filenames 2>/dev/null; COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;; esac"
    echo "  case \" \$values \" in *\" \$prev \"*) COMPREPLY=(); return ;; esac"
    echo "  case \$cur in -*) COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\")); return ;; esac"
    echo "  case \${COMP_WORDS[1]} in"
    echo "    help) COMPREPLY=(\$(compgen -W \"\$commands\" -- \"\$cur\")) ;;"
    echo "    palette) COMPREPLY=(\$(compgen -W 'fire gradient' -- \"\$cur\")) ;;"
    echo "    render | register | unregister) compopt -o filenames 2>/dev/null; COMPREPLY=(\$(compgen -f -- \"\$cur\")) ;;"
    echo "    *) COMPREPLY=() ;;"
    echo "  esac"
    echo "}"
  else
    help=$("$program" --help)
    echo "$fn() {"
    echo "  local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}"
    echo "  case \" $(echo "$help" | file_options) \" in *\" \$prev \"*) compopt -o filenames 2>/dev/null; COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;; esac"
    echo "  case \" $(echo "$help" | value_options) \" in *\" \$prev \"*) COMPREPLY=(); return ;; esac"
    echo "  COMPREPLY=(\$(compgen -W '$(echo "$help" | options)' -- \"\$cur\"))"
    echo "}"
  fi
  echo "complete -F $fn $name"
} > "$tmp"
mv "$tmp" "$output"
