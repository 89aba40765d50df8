#!/bin/sh
# visu render from the outside: the frames are those a control draws for the sound's level, the
# animations decode with their frame counts, and nothing half-written is ever left.
# Usage: visu_render_test.sh PATH_TO_VISU
. "$(dirname "$0")/checks.sh"
"$visu" register > /dev/null || exit 1
same_picture() {  # same_picture DESCRIPTION IMAGE IMAGE: no pixel differs
  check "$1" 0 "$(compare -metric AE "$2" "$3" null: 2>&1)"
}

# Half a second at 8 kHz, 160 samples a 20 ms poll. Poll n swings between +a and -a with its
# own amplitude a; the first channel is silent in odd polls, so only the loudest channel
# counts. Written as 32-bit float, the peaks are exact: the meter reads round(a * 32767).
awk 'BEGIN {
  print "; Sample Rate 8000"; print "; Channels 2"
  for (i = 0; i < 4000; i++) {
    n = int(i / 160); a = ((n * 7) % 16) / 16; s = (i % 2 ? -a : a)
    printf "%.6f %.6f %.6f\n", i / 8000, (n % 2 ? 0 : s), s / 2 + (n % 2 ? s / 2 : 0)
  }
}' > "$work/song.dat"
sox "$work/song.dat" -e floating-point -b 32 "$work/song.wav" || exit 1
awk 'BEGIN { for (n = 0; n < 25; n++) { a = ((n * 7) % 16) / 16; printf "%d\n", int(a * 32767 + 0.5) } }' \
  > "$work/readings"

set -- --size 100x33 --set VisualizationType=Bar --set ColorDrawType=RealFire
"$visu" render "$work/song.wav" --out "$work/frames/" "$@" > "$work/out" 2> "$work/progress"
check "rendering to a folder" 0 $?
check "it says what it wrote" "Wrote 20 frames (0.500 s) to $work/frames/" "$(cat "$work/out")"
check "one frame per 25 ms frame of the control" 20 "$(ls "$work/frames" | wc -l | tr -d ' ')"
check "progress lines when not on a terminal" "visu render: 100%, 20 of 20 frames" "$(tail -n 1 "$work/progress")"
for k in 1 2 3 9 20; do
  "$visu" run --readings "$work/readings" --ms $((25 * k)) --png "$work/run$k.png" "$@"
  same_picture "frame $k is what the control shows after $((25 * k)) ms" \
    "$work/run$k.png" "$work/frames/frame-$(printf %06d $k).png"
done

"$visu" render "$work/song.wav" --out "$work/clip.apng" --quiet "$@" > "$work/out"
check "rendering an animated PNG" 0 $?
check "--quiet prints nothing" "" "$(cat "$work/out")"
check "the APNG decodes with 20 frames" 20 "$(identify "apng:$work/clip.apng" | wc -l | tr -d ' ')"
same_picture "the APNG's frame 9" "apng:$work/clip.apng[8]" "$work/frames/frame-000009.png"
"$visu" render "$work/song.wav" --out "$work/clip.gif" --quiet "$@"
check "the GIF decodes with 20 frames" 20 "$(identify "$work/clip.gif" | wc -l | tr -d ' ')"
same_picture "the GIF's frame 20, with its exact colours" "$work/clip.gif[19]" "$work/frames/frame-000020.png"
check "GIF delays keep to 25 ms frames" "3 2 3 2" "$(identify -format '%T ' "$work/clip.gif[0-3]" | sed 's/ $//')"

"$visu" render "$work/song.wav" --out "$work/slow.apng" --fps 10 --from 0.1 --to 0.4 --quiet "$@"
check "--fps and --from/--to give the frame count" 3 "$(identify "apng:$work/slow.apng" | wc -l | tr -d ' ')"
"$visu" render "$work/song.wav" --out "$work/late/" --from 0.1 --quiet "$@"
tail -n +6 "$work/readings" > "$work/late-readings"
"$visu" run --readings "$work/late-readings" --ms 100 --png "$work/late4.png" "$@"
same_picture "--from starts the meter at that point of the sound" "$work/late4.png" "$work/late/frame-000004.png"

if command -v ffmpeg > /dev/null && command -v ffprobe > /dev/null; then
  # ImageMagick reads no APNG delays; ffmpeg's decoder does.
  check "the APNG's frames are 25 ms apart" "0.000000 0.025000 0.050000 0.075000" \
    "$(ffprobe -v error -f apng -show_entries frame=pts_time -of csv=p=0 "$work/clip.apng" | head -n 4 | tr '\n' ' ' | sed 's/ $//')"
  "$visu" render "$work/song.wav" --out "$work/clip.mp4" --quiet "$@" 2> "$work/err"
  check "rendering a video" 0 $?
  check "an odd size is rounded up, and said" \
    "visu render: H.264 needs an even width and height, so the video is 100x34, the 100x33 pictures with a black edge." \
    "$(cat "$work/err")"
  check "the video is that size" 100,34 \
    "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$work/clip.mp4")"
  check "the video has the 20 frames" 20 \
    "$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$work/clip.mp4")"
  check "and the sound" aac \
    "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$work/clip.mp4")"
else
  echo "SKIPPED: the APNG timing and video checks (ffmpeg is not installed)"
fi

# An ffmpeg that stops early (here a stand-in that says why and exits) is quoted, not a broken pipe.
mkdir "$work/bin"
printf '#!/bin/sh\necho "[vost#0:0 @ 0x5581] Unknown encoder '"'"'libx264'"'"'" >&2\nexit 1\n' > "$work/bin/ffmpeg"
chmod +x "$work/bin/ffmpeg"
PATH="$work/bin:$PATH" "$visu" render "$work/song.wav" --out "$work/stopped.mp4" --quiet 2> "$work/err"
check "an ffmpeg that stops fails the render" 1 $?
check "with ffmpeg's reason" "visu render: ffmpeg stopped taking frames: Unknown encoder 'libx264'." "$(cat "$work/err")"
check "and leaves nothing" "" "$(ls -A "$work" | grep stopped)"

# Errors: one sentence, nothing written, nothing older lost.
echo "keep" > "$work/old.gif"
for bad in "--out $work/old.gif --frobnicate" "--out $work/x.bmp" "--out $work/old.gif --fps 0" \
  "--out $work/old.gif --from 0.3 --to 0.2" "--out $work/old.gif --set VisualizationType=Sonr" \
  "--out $work/old.gif --to abc" "--out $work/old.gif --set Colour=1"; do
  # shellcheck disable=SC2086
  "$visu" render "$work/song.wav" $bad > /dev/null 2> "$work/err"
  check "'$bad' exits with 2" 2 $?
  check "'$bad' says one sentence" 1 "$(wc -l < "$work/err" | tr -d ' ')"
done
"$visu" render "$work/missing.wav" --out "$work/old.gif" > /dev/null 2> "$work/err"
check "a missing sound file fails" 1 $?
check "our own line names it" "visu render: cannot read the sound file \"$work/missing.wav\": No such file or directory." \
  "$(cat "$work/err")"
"$visu" render "$work/readings" --out "$work/old.gif" > /dev/null 2> "$work/err"
check "a file that is not sound fails" 1 $?
# The library's reason ends our own one line (its words vary with its version).
check "in our own line" 1 "$(grep -c "^visu render: cannot read the sound file \"$work/readings\": [A-Z][^.]*\.\$" "$work/err")"
check "and only that" 1 "$(wc -l < "$work/err" | tr -d ' ')"
"$visu" render "$work" --out "$work/old.gif" > /dev/null 2> "$work/err"
check "a folder is not a sound file" "visu render: cannot read the sound file \"$work\": it is a folder, not a file." "$(cat "$work/err")"
"$visu" render "$work/song.wav" --out "$work/old.gif" --from 9 > /dev/null 2>&1
check "--from beyond the end fails" 1 $?
"$visu" render "$work/song.wav" --out "$work/frames/" > /dev/null 2> "$work/err"
check "a folder that holds files is not written into" 1 $?
check "the older output is as it was" "keep" "$(cat "$work/old.gif")"

# A sound file ends where its samples end, whatever its header claims: a FLAC of 2 s whose
# header says 10 hours (288,000,000 samples at 8 kHz), a WAV cut off after 0.62 s.
sox -n -r 8000 -c 1 "$work/claims.flac" synth 2 sine 440 || exit 1
b21=$(od -An -tu1 -j21 -N1 "$work/claims.flac" | tr -d ' ')
printf "$(printf '\\%03o' $((b21 & 240)) 17 42 136 0)" | dd of="$work/claims.flac" bs=1 seek=21 conv=notrunc 2> /dev/null
check "the FLAC's header claims 10 hours" 288000000 "$(soxi -s "$work/claims.flac")"
check "it renders its 2 s" "Wrote 80 frames (2.000 s) to $work/claims.gif" \
  "$("$visu" render "$work/claims.flac" --out "$work/claims.gif" 2> /dev/null)"
head -c 10000 "$work/song.wav" > "$work/cut.wav"
check "a cut WAV renders what it holds" "Wrote 6 frames (0.155 s) to $work/cut.gif" \
  "$("$visu" render "$work/cut.wav" --out "$work/cut.gif" 2> /dev/null)"
"$visu" render "$work/cut.wav" --out "$work/cut.gif" --from 0.2 2> "$work/err"
check "--from after a cut WAV's samples says so" \
  "visu render: the sound \"$work/cut.wav\" ends before 200 ms, where --from starts." "$(cat "$work/err")"
head -c 80 "$work/song.wav" > "$work/empty.wav"
"$visu" render "$work/empty.wav" --out "$work/cut.gif" 2> "$work/err"
check "a WAV without samples says so, not --from" \
  "visu render: the sound file \"$work/empty.wav\" holds no sound to play." "$(cat "$work/err")"

# A sound without end (a WAV header claiming 49 days at 1 kHz, then zeros from a pipe) is read
# for 24 hours at most, and refused with that limit.
wav_header() { printf 'RIFF\377\377\377\377WAVEfmt \020\000\000\000\001\000\001\000\350\003\000\000\350\003\000\000\001\000\010\000data\377\377\377\377'; }
{ wav_header; cat /dev/zero; } 2> /dev/null | "$visu" render - --out "$work/endless.gif" --quiet 2> "$work/err"
check "an endless sound fails" 1 $?
check "and says the limit" "visu render: the stretch of standard input to render is longer than 24 hours, the most visu render plays; choose a part with --from and --to." \
  "$(cat "$work/err")"
{ wav_header; head -c 3000 /dev/zero; } | "$visu" render - --out "$work/endless.gif" --quiet --to 2
check "a stretch of it within the limit renders" 80 "$(identify "$work/endless.gif" | wc -l | tr -d ' ')"

# Standard input and a FIFO play without a seek, also from a later point.
"$visu" render - --out "$work/stdin/" --quiet "$@" < "$work/song.wav"
check "standard input as the sound renders its 20 frames" 20 "$(ls "$work/stdin" | wc -l | tr -d ' ')"
same_picture "and draws what the file draws" "$work/stdin/frame-000020.png" "$work/frames/frame-000020.png"
mkfifo "$work/fifo"
cat "$work/song.wav" > "$work/fifo" &
"$visu" render "$work/fifo" --out "$work/fifo-late/" --from 0.1 --quiet "$@"
check "a FIFO from --from 0.1" 16 "$(ls "$work/fifo-late" | wc -l | tr -d ' ')"
"$visu" render "$work/fifo" --out "$work/fifo.mp4" 2> "$work/err"
check "a video, which reads its sound twice, refuses a FIFO" 2 $?
check "and says why" "visu render: a video reads its sound a second time, so it needs a sound file, not a pipe or device." "$(cat "$work/err")"
same_picture "the FIFO's frames are those of the file" "$work/fifo-late/frame-000004.png" "$work/late/frame-000004.png"
cp "$work/song.wav" "$work/-song.wav"
(cd "$work" && "$visu" render --out dash.gif --quiet -- -song.wav)
check "-- before a file name that starts with a dash" 0 $?

# What the control refuses and a GIF cannot show are said before any work, and nothing is written.
for bad in "--set RefreshSpeed=0|The Visu control refused RefreshSpeed = 0 and keeps 25." \
  "--set PeaksFallOf=-3|The Visu control refused PeaksFallOf = -3 and keeps 5." \
  "--fps 60|a GIF cannot keep --fps 60: its delays are in hundredths of a second and players slow down frames shorter than 2; give --fps 50 or less, or write NAME.apng or NAME.mp4."; do
  # shellcheck disable=SC2086
  "$visu" render "$work/song.wav" --out "$work/refused.gif" ${bad%%|*} > /dev/null 2> "$work/err"
  check "'${bad%%|*}' exits with 2" 2 $?
  check "'${bad%%|*}' says why" "visu render: ${bad#*|}" "$(cat "$work/err")"
done
check "a refused render writes nothing" "" "$(ls -A "$work" | grep refused)"
"$visu" render "$work/song.wav" --out "$work/fast.gif" --set RefreshSpeed=10 --quiet 2> "$work/err"
check "a control faster than a GIF plays is sampled at 50 frames a second" 25 \
  "$(identify "$work/fast.gif" | wc -l | tr -d ' ')"
check "every delay 2 hundredths" "2 2 2 2" "$(identify -format '%T ' "$work/fast.gif[0-3]" | sed 's/ $//')"
check "and it says so" 1 "$(grep -c 'a GIF plays at most 50 frames a second' "$work/err")"

# Interrupted: a long render stopped by Ctrl-C leaves no output and no temporary file.
sox -n -r 8000 -c 1 "$work/long.wav" synth 600 sine 440 || exit 1
"$visu" render "$work/long.wav" --out "$work/long.apng" --quiet 2> "$work/err" &
pid=$!
deadline=$(($(date +%s) + 60))
until ls -A "$work" | grep -q '^\.long\.apng\.' || [ "$(date +%s)" -gt "$deadline" ]; do sleep 0.05; done
kill -INT "$pid"
wait "$pid"
check "Ctrl-C ends the render as the signal does" 130 $?
check "no output appears" "" "$(ls -A "$work" | grep 'long\.apng')"
check "and it says so" "visu render: stopped; no output written." "$(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "visu render: all checks passed"
exit "$failures"
