#!/bin/sh
# The includes run downward only: each rule names a folder and what it must not include.
# Usage: layers_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
failures=0
# forbid FOLDER PATTERN WHY: no file under FOLDER includes a header matching PATTERN.
forbid() {
  found=$(grep -rnE "^#include \"($2)" "$1" --include='*.h' --include='*.cpp' --include='*.def')
  if [ -n "$found" ]; then
    echo "FAIL: $3:"
    echo "$found"
    failures=$((failures + 1))
  fi
}
forbid platform 'control/|headless/|widget/|tools/|demo/' \
  "the platform layer includes what stands above it"
forbid control/interface 'control/[^i]|control/i[^n]|headless/|widget/|platform/qt/' \
  "the published interface table reads the control"
forbid control/level 'control/Visu\.h|control/library/|control/pages/' \
  "the level source includes the control's class"
forbid control 'headless/|widget/|tools/|demo/' "the control includes what stands above it"
forbid headless 'widget/|tools/|demo/' "the headless control includes what stands above it"
[ "$failures" -eq 0 ] && echo "PASS: the includes run downward"
[ "$failures" -eq 0 ]
