#!/bin/sh
# visu render's output against what can go wrong with it: a full disk in every format, an output
# that is the sound file itself or a link to it, a folder it may not write to, a replaced private
# file, a closed terminal. Each row runs in a folder of its own holding the sound file and checks
# the exit status, the files left in the folder and that the sound file is unchanged.
# Usage: visu_render_out_test.sh PATH_TO_VISU
. "$(dirname "$0")/checks.sh"
umask 022
sox -n -r 8000 -c 1 "$work/song.wav" synth 2 sine 440 || exit 1
sox -n -r 8000 -c 1 "$work/long.wav" synth 600 sine 440 || exit 1

# A file may grow to 1 KiB: a write beyond fails with EFBIG, as on a full disk (the signal that
# would end the process is ignored, as the tool's own writes must report the error).
full() { (trap '' XFSZ; exec prlimit --fsize=1024 "$@"); }
# Runs the command in the background until its temporary output appears, then hangs it up.
hang_up() {
  "$@" --quiet 2> err &
  pid=$!
  deadline=$(($(date +%s) + 60))
  until ls -A | grep -q '^\.out\.' || [ "$(date +%s)" -gt "$deadline" ]; do sleep 0.05; done
  kill -HUP "$pid"
  wait "$pid" 2> /dev/null  # the shell names the signal there: the row checks the status
}
has_ffmpeg() { command -v ffmpeg > /dev/null; }
# What may not be written is written by root all the same: the row then runs as nobody.
unprivileged() {
  if [ "$(id -u)" -ne 0 ]; then "$@"; return; fi
  setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}
can_drop_root() { [ "$(id -u)" -ne 0 ] || setpriv --reuid=65534 --regid=65534 --clear-groups true 2> /dev/null; }

# DESCRIPTION | NEEDS | SETUP | COMMAND (in the row's folder, with $visu) | STATUS | FILES LEFT
# NEEDS is a command that must succeed for the row to run.
n=0
while IFS='|' read -r description needs setup command status left; do
  n=$((n + 1))
  if ! eval "$needs" > /dev/null 2>&1; then
    echo "SKIPPED: $description (needs $needs)"
    continue
  fi
  dir="$work/row$n"
  mkdir "$dir" && cd "$dir" || exit 1
  cp "$work/song.wav" song.wav
  eval "$setup"
  sum=$(cksum < song.wav)
  eval "$command" < /dev/null > out.txt 2> messages.txt
  actual=$?
  check "$description: exit status" "$status" "$actual"
  [ "$actual" -ne 0 ] && [ "$actual" -lt 128 ] &&
    check "$description: one line says why" 1 "$(wc -l < messages.txt | tr -d ' ')"
  rm -f out.txt messages.txt
  check "$description: the files left" "$left" "$(ls -A | tr '\n' ' ' | sed 's/ $//')"
  check "$description: the sound file is unchanged" "$sum" "$(cksum < song.wav)"
  cd "$work" || exit 1
done << EOF
full disk, GIF|true||full "$visu" render song.wav --out out.gif --quiet|1|song.wav
full disk, APNG|true||full "$visu" render song.wav --out out.apng --quiet|1|song.wav
full disk, PNG folder|true||full "$visu" render song.wav --out out/ --quiet|1|song.wav
full disk, MP4|has_ffmpeg||full "$visu" render song.wav --out out.mp4 --quiet|1|song.wav
the output is the sound file|true|cp song.wav out.gif|"$visu" render out.gif --out out.gif|2|out.gif song.wav
a symbolic link to the sound file|true|ln -s song.wav out.gif|"$visu" render song.wav --out out.gif|2|out.gif song.wav
a hard link to the sound file|true|ln song.wav out.apng|"$visu" render song.wav --out out.apng|2|out.apng song.wav
a link to the sound file as MP4|true|ln -s song.wav out.mp4|"$visu" render song.wav --out out.mp4|2|out.mp4 song.wav
a folder it may not write to|can_drop_root|mkdir ro && chmod 555 ro && chmod 755 . ..|unprivileged "$visu" render song.wav --out ro/out.gif|1|ro song.wav
a private file it replaces stays private|true|echo old > out.gif && chmod 600 out.gif|"$visu" render song.wav --out out.gif --quiet|0|out.gif song.wav
hung up while writing an APNG|true|cp ../long.wav song.wav|hang_up "$visu" render song.wav --out out.apng|129|err song.wav
hung up while writing an MP4|has_ffmpeg|cp ../long.wav song.wav|hang_up "$visu" render song.wav --out out.mp4|129|err song.wav
EOF

# What the rows' messages and files say beyond their names.
cd "$work" && mkdir more && cd more || exit 1
cp "$work/song.wav" song.wav
full "$visu" render song.wav --out out.gif --quiet 2> err
check "a full disk is named as the reason" "visu render: cannot write the output: File too large." "$(cat err)"
if has_ffmpeg; then
  full "$visu" render song.wav --out out.mp4 --quiet 2> err
  check "a full disk under ffmpeg gives its reason" 1 "$(grep -c 'ffmpeg could not .*: .*File too large\.$' err)"
  # ffmpeg hung up with it: nothing of it runs on after the render ended.
  cp "$work/long.wav" long.wav
  hang_up "$visu" render long.wav --out out.mp4
  # Only an ffmpeg working in this folder counts: another run of this test may be writing its own.
  running=""
  for cmdline in $(grep -l 'file:[.]/[.]out[.]mp4[.]' /proc/[0-9]*/cmdline 2> /dev/null); do
    [ "$(readlink "${cmdline%/cmdline}/cwd" 2> /dev/null)" = "$(pwd -P)" ] && running="$running $cmdline"
  done
  check "no ffmpeg is left writing the video" "" "$running"
fi
echo old > out.gif && chmod 600 out.gif
"$visu" render song.wav --out out.gif --quiet
check "a replaced 0600 file keeps its permissions" "-rw-------" "$(ls -l out.gif | cut -c1-10)"
mkdir private && chmod 700 private
"$visu" render song.wav --out private/ --quiet
check "a replaced empty 0700 folder keeps its permissions" "drwx------" "$(ls -ld private | cut -c1-10)"
"$visu" render song.wav --out new.gif --quiet
check "a new file gets the usual ones" "-rw-r--r--" "$(ls -l new.gif | cut -c1-10)"
ln -s song.wav link.gif
"$visu" render song.wav --out link.gif 2> err
check "a link to the sound file is named as such" \
  'visu render: --out "link.gif" is the sound file "song.wav" (the same file under another name); give another name, so that it is not overwritten.' \
  "$(cat err)"

[ "$failures" -eq 0 ] && echo "visu render --out: all checks passed"
exit "$failures"
