#!/bin/sh
# The real Demoshell under Xvfb, with a private sound server playing a tone and a private
# registry: the window's width, the yellow spectrum in the control's area, and the frame rate.
# Usage: demoshell_e2e_test.sh VISU DEMOSHELL
. "$(dirname "$0")/live_demo_test.sh"
need pacat pactl xvfb-run xdotool import convert
# The machine's kind of server, private.
private_sound e2e
"$visu" signal | pacat --raw --format=float32le --channels=2 --rate=44100 -d e2e 2> /dev/null &
player_pid=$!

cat > "$work/inside.sh" <<INSIDE
"$demoshell" --print-fps > "$work/fps.log" 2> "$work/demoshell.err" &
app=\$!
deadline=\$((\$(date +%s) + 20))
until grep -qE '^lblFps [1-9][0-9]* FPS' "$work/fps.log" 2> /dev/null; do
  [ "\$(date +%s)" -gt "\$deadline" ] && break
  kill -0 \$app 2> /dev/null || break
  sleep 0.2
done
sleep 1  # the level of the tone has reached the bars
xdotool search --name "Visualization Demoshell" getwindowgeometry --shell > "$work/geometry" 2>&1
import -window root "$work/shot.png"
kill \$app
INSIDE
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" sh "$work/inside.sh"

grep -qE '^lblFps [1-9][0-9]* FPS' "$work/fps.log" || fail "lblFps never showed a rate above 0: $(cat "$work/fps.log" "$work/demoshell.err" | head -5)"
. "$work/geometry" 2> /dev/null || { fail "the window was not found"; exit "$failures"; }
# 5775 twips at 96 dpi, 15 twips a pixel.
[ "$WIDTH" -eq 385 ] || fail "the window is $WIDTH pixels wide, not 385 (5775 twips)"

# The control's area: picunder at (120, 120) twips, Visu1 at (1900, 250) in it, 1500 x 500.
left=$((X + 8 + 127)); top=$((Y + 8 + 17))
convert "$work/shot.png" -crop "100x33+$left+$top" +repage -depth 8 txt:- |
  sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' > "$work/area.txt"
# The yellow style's gradient: red equal to green, no blue, on black.
bright=$(awk '$1 == $2 && $1 > 60 && $3 == 0 { n++ } END { print n + 0 }' "$work/area.txt")
black=$(awk '$1 == 0 && $2 == 0 && $3 == 0 { n++ } END { print n + 0 }' "$work/area.txt")
[ "$bright" -gt 20 ] || fail "the control's area shows no yellow spectrum ($bright yellow pixels)"
[ "$black" -gt 1000 ] || fail "the control's area has no black background ($black black pixels)"

[ "$failures" -eq 0 ] && echo "Demoshell end to end: all checks passed (yellow pixels $bright)"
exit "$failures"
