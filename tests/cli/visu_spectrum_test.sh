#!/bin/sh
# --bands spectrum from the outside: visu bands, run and render draw the spectrum of the sound
# they are given, and refuse what they cannot use.
# Usage: visu_spectrum_test.sh PATH_TO_VISU
. "$(dirname "$0")/checks.sh"
"$visu" register > /dev/null || exit 1

# The band (1..50) with the largest value on each line of 50.
loudest() { awk '{ b = 1; for (i = 2; i <= NF; i++) if ($i + 0 > $b + 0) b = i; print b }'; }
# The band with the tallest bar in a frame 100 pixels wide, each band two columns: averaged
# down to 50 pixels, the brightest one.
lit_band() {
  convert "$1" -colorspace Gray -scale '50x1!' -depth 8 txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $3 + 0 > m { m = $3 + 0; b = $1 + 1 } END { print b }'
}

check "a 1 kHz tone lights band 23" 23 "$("$visu" bands --bands spectrum tone:1000 | loudest)"
check "the same tone 20 dB lower stands 33 lower" 33 \
  "$("$visu" bands --bands spectrum tone:1000 tone:1000:-20 | awk '{ print $23 }' | paste -sd' ' |
    awk '{ printf "%.0f", $1 - $2 }')"
check "silence is 0 in every band" "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0" \
  "$("$visu" bands --bands spectrum silence)"
check "without --bands the readings still give the band rule" \
  "$("$visu" bands 0)" "$("$visu" bands --bands rule 0)"
"$visu" bands --bands spectrum tone:0 > /dev/null 2> "$work/err"
check "a tone of 0 Hz exits with 2" 2 $?
check "and says why" 'visu bands: a tone'"'"'s frequency lies above 0 and below 24000 Hz, not "0".' \
  "$(cat "$work/err")"
for signal in tone tone:abc tone:1000:x tone:1000:-6:1 noise:-6:1 silence:1 ""; do
  "$visu" bands --bands spectrum "$signal" > "$work/out" 2> "$work/err"
  check "the signal \"$signal\" exits with 2" 2 $?
  check "and is named" "visu bands: a signal is tone:HZ[:DB], noise[:DB], silence or a sound file, not \"$signal\"." \
    "$(cat "$work/err")"
done
"$visu" bands --bands spectrum tone:1000:3 > /dev/null 2> "$work/err"
check "a level above full scale is refused" \
  'visu bands: a signal'"'"'s level is at most 0 dB (full scale), not "3".' "$(cat "$work/err")"
"$visu" bands --bands spectral 0 > /dev/null 2> "$work/err"
check "an unknown band source exits with 2" 2 $?
check "and names it" 'visu bands: --bands takes rule or spectrum, not "spectral".' "$(cat "$work/err")"
"$visu" bands --bands spectrum "$work/missing.wav" > /dev/null 2>&1
check "a sound file that cannot be read exits with 1" 1 $?

# visu run: the signal's peak is the meter reading, its samples the bands.
"$visu" run --bands spectrum --signal tone:4000:-6 --state "$work/state.json"
check "run draws the tone's band" 37 \
  "$(sed 's/.*"BandLevels":\[\([^]]*\)\].*/\1/' "$work/state.json" | tr ',' ' ' | loudest)"
check "and reads its peak on the meter" 1 "$(grep -c '"MeterValue":16422,' "$work/state.json")"
"$visu" run --signal tone:1000 --reading 5 > /dev/null 2> "$work/err"
check "--signal with --reading exits with 2" 2 $?
# A tone at -40 dB stands at 33; automatic sensitivity lifts it 3 dB a second.
band23() { sed 's/.*"BandLevels":\[\([^]]*\)\].*/\1/' | tr ',' ' ' | awk '{ printf "%.0f", $23 }'; }
check "a -40 dB tone without automatic sensitivity" 33 \
  "$("$visu" run --bands spectrum --signal tone:1000:-40 --ms 5000 --state - | band23)"
check "and with it, after five seconds" 58 \
  "$("$visu" run --bands spectrum --signal tone:1000:-40 --ms 5000 --auto-sensitivity --state - | band23)"
"$visu" run --signal tone:1000 --auto-sensitivity > /dev/null 2>&1
check "--auto-sensitivity without --bands spectrum exits with 2" 2 $?

# A sweep from 40 Hz to 16 kHz over five seconds: the band lit moves from low to high in the
# frames visu render writes, and is the band visu bands prints for that frame.
sox -n -r 48000 -c 2 -b 16 "$work/sweep.wav" synth 5 sine 40/16000 gain -1 || exit 1
"$visu" render "$work/sweep.wav" --bands spectrum --out "$work/frames/" --quiet --size 100x50 \
  --set PeaksON=False
check "rendering the sweep" 0 $?
"$visu" render - --bands spectrum --out "$work/piped.gif" --quiet < "$work/sweep.wav" 2> "$work/err"
check "the spectrum of standard input is refused, since it reads the sound twice" \
  "visu render: the spectrum reads the sound a second time, so it must be a regular file, not standard input." \
  "$(cat "$work/err")"
"$visu" bands --bands spectrum "$work/sweep.wav" > "$work/bands"
check "visu bands gives a line a frame" 200 "$(wc -l < "$work/bands" | tr -d ' ')"
lit=""
printed=""
for k in 20 60 100 140 180; do
  lit="$lit $(lit_band "$work/frames/frame-$(printf %06d $k).png")"
  printed="$printed $(sed -n "${k}p" "$work/bands" | loudest)"
done
check "the sweep's lit band at 0.5, 1.5, 2.5, 3.5 and 4.5 s" " 2 9 20 32 44" "$lit"
check "visu bands prints the bands those frames draw" "$lit" "$printed"

# Half a second of silence, then a tone: the poll at 500 ms still hears silence, the one at
# 520 ms the tone's first 20 ms, so frame 20 (500 ms) is dark and frame 21 (525 ms) lit.
sox -n -r 48000 -c 2 -b 16 "$work/late.wav" synth 0.5 sine 1000 gain -1 pad 0.5 0 || exit 1
check "each poll hears the samples up to its moment" "0 90" \
  "$("$visu" bands --bands spectrum "$work/late.wav" | sed -n '20,21p' | awk '{ printf "%.0f ", $23 }' | sed 's/ $//')"
"$visu" render "$work/late.wav" --bands spectrum --from 0.5 --out "$work/late/" --quiet --size 100x50 \
  --set PeaksON=False
check "--from starts the samples there too" 23 "$(lit_band "$work/late/frame-000001.png")"

exit $((failures > 0))
