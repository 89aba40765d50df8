#!/bin/sh
# Demoshell's --bands under Xvfb, on a private sound server playing a 1 kHz tone: the spectrum
# lights the few columns of the tone's band, and without the option the band rule lights them
# nearly all, as it always has.
# Usage: demoshell_spectrum_test.sh VISU DEMOSHELL
. "$(dirname "$0")/live_demo_test.sh"
need pacat pactl sox xvfb-run xdotool import convert
private_sound e2e
# The tone at the output's own rate, half of full scale, with a short latency: a null sink
# otherwise renders seconds ahead in large blocks, and its monitor hands them out in bursts.
rate=$(pactl list sinks short | awk '$2 == "e2e" { for (i = 1; i <= NF; i++) if ($i ~ /Hz$/) { sub(/Hz$/, "", $i); print $i } }')
[ -n "$rate" ] || { echo "FAIL: the output e2e has no rate: $(pactl list sinks short)"; exit 1; }
sox -n -t raw -r "$rate" -e floating-point -b 32 -c 2 - synth 120 sine 1000 vol 0.5 2> /dev/null |
  pacat --raw --format=float32le --channels=2 --rate="$rate" --latency-msec=40 -d e2e 2> /dev/null &
player_pid=$!

# shoot NAME ARGS...: Demoshell with ARGS until it reports a frame rate, then the control's area
# as one line per pixel, "x y r g b", in $work/NAME.txt.
shoot() {
  name=$1
  shift
  cat > "$work/inside.sh" <<INSIDE
"$demoshell" --print-fps $* > "$work/$name.fps" 2> "$work/$name.err" &
app=\$!
deadline=\$((\$(date +%s) + 20))
until grep -qE '^lblFps [1-9][0-9]* FPS' "$work/$name.fps" 2> /dev/null; do
  [ "\$(date +%s)" -gt "\$deadline" ] && break
  kill -0 \$app 2> /dev/null || break
  sleep 0.2
done
sleep 2  # the tone has reached the bars, and the start of the recording has left them
xdotool search --name "Visualization Demoshell" getwindowgeometry --shell > "$work/$name.geometry" 2>&1
import -window root "$work/$name.png"
kill \$app
INSIDE
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" sh "$work/inside.sh"
  . "$work/$name.geometry" 2> /dev/null || { fail "$name: the window was not found: $(head -3 "$work/$name.err")"; return; }
  # The control's area, as in the end-to-end test: 100 x 33 pixels.
  left=$((X + 8 + 127)); top=$((Y + 8 + 17))
  convert "$work/$name.png" -crop "100x33+$left+$top" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\):[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4 \5/p' > "$work/$name.txt"
}

# lit NAME: the columns of the area with a pixel that is not black, as "count first last".
lit() {
  awk '$3 + $4 + $5 > 0 { on[$1] = 1 } END {
    n = 0; first = -1; last = -1
    for (x = 0; x < 100; x++) if (x in on) { n++; if (first < 0) first = x; last = x }
    print n, first, last }' "$work/$1.txt"
}

shoot rule
shoot spectrum --bands spectrum
set -- $(lit rule)
[ "$1" -ge 60 ] || fail "the band rule lights $1 columns of 100, not most of them"
set -- $(lit spectrum)
count=$1 first=$2 last=$3
# The tone's band and its neighbours; two columns a band. A full-scale tone's skirt falls below
# the -60 dB floor a few bands away.
[ "$count" -ge 2 ] && [ "$count" -le 14 ] ||
  fail "the spectrum of a tone lights $count columns, not the few of its band (from $first to $last)"
[ $((last - first)) -le 14 ] || fail "the spectrum of a tone is spread from column $first to $last"
[ "$first" -ge 40 ] && [ "$last" -le 70 ] ||
  fail "the spectrum of 1 kHz lies from column $first to $last, not about the middle"

[ "$failures" -eq 0 ] && echo "Demoshell --bands: all checks passed (rule $(lit rule), spectrum $(lit spectrum))"
exit "$failures"
