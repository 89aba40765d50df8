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
