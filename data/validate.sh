#!/bin/sh
# The launcher and the AppStream metadata pass their validators without errors.
# Usage: validate.sh PATH_WITHOUT_EXTENSION (data/<application id>)
set -u
base=$1
id=$(basename "$base")
failures=0
desktop-file-validate "$base.desktop" || failures=$((failures + 1))
# --no-net: CI machines may be offline; the checks of the file itself are the same.
appstreamcli validate --no-net "$base.metainfo.xml" || failures=$((failures + 1))
# The metadata, the launcher and the icon name one application.
grep -q "<id>$id</id>" "$base.metainfo.xml" || { echo "FAIL: metainfo id is not $id"; failures=$((failures + 1)); }
grep -q "^Icon=$id\$" "$base.desktop" || { echo "FAIL: launcher icon is not $id"; failures=$((failures + 1)); }
test -s "$base.svg" || { echo "FAIL: no icon $base.svg"; failures=$((failures + 1)); }
exit $failures
