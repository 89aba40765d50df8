# Turns a program's help text into the body of a manual page (roff).
# Reads the help text; writes DESCRIPTION-style paragraphs, usage lines as a synopsis, and every
# "  -o, --option VALUE   what it does" line (with its indented continuation lines) as a
# tagged paragraph; continuation lines indented further are rows of a table, each on a line. Section lines ("Options:") become subheadings. Variables:
#   heading=SS   the macro for the text's own headings (SS inside a command's section)
#   usage=1      print the usage lines (0 when the caller printed its own synopsis)
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}
function flush_item() {
  if (term != "") {
    print ".TP"
    print "\\fB" esc(term) "\\fR"
    print esc(desc)
  }
  term = ""; desc = ""
}
function flush_text() {
  if (para != "") print esc(para)
  para = ""
}
BEGIN { if (heading == "") heading = "SS"; mode = "text"; term = ""; desc = ""; para = "" }
/^Usage: / {
  sub(/^Usage: (\.\/|[^ ]*\/)?/, "")
  if (usage) { print ".nf"; print esc($0) }
  mode = "usage"; next
}
mode == "usage" && /^       [^ ]/ {
  sub(/^ +/, "")
  if (usage) print esc($0)
  next
}
mode == "usage" { if (usage) print ".fi"; print ".PP"; mode = "text" }
/^$/ { flush_item(); flush_text(); print ".PP"; mode = "text"; next }
/^[A-Z][A-Za-z ]*:$/ {
  flush_item(); flush_text()
  print "." heading " \"" substr($0, 1, length($0) - 1) "\""
  mode = ($0 ~ /^(Options|Commands|Arguments|Exit status|Environment|Files):$/) ? "items" : "text"
  next
}
mode == "items" && /^  [^ ]/ {
  flush_item()
  line = $0; sub(/^  /, "", line)
  split_at = match(line, /   */)
  if (split_at) { term = substr(line, 1, split_at - 1); desc = substr(line, split_at); sub(/^ +/, "", desc) }
  else { term = line; desc = "" }
  next
}
# A line indented past the descriptions' column is a row of a small table inside one: its own line.
mode == "items" && /^                          / {
  line = $0; sub(/^ +/, "", line)
  if (term == "") next
  desc = desc (desc == "" ? "" : "\n.br\n") line
  next
}
mode == "items" && /^   / {
  line = $0; sub(/^ +/, "", line)
  if (term == "") next
  desc = desc (desc == "" ? "" : " ") line
  next
}
/^  / {
  flush_text()
  line = $0; sub(/^ +/, "", line)
  print ".IP"; print "\\f(CW" esc(line) "\\fR"; print ".PP"
  next
}
{ line = $0; sub(/^ +/, "", line); para = para (para == "" ? "" : "\n") line }
END { if (mode == "usage" && usage) print ".fi"; flush_item(); flush_text() }
