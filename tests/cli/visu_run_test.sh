#!/bin/sh
# visu run and visu palette from the outside.
# Usage: visu_run_test.sh PATH_TO_VISU
. "$(dirname "$0")/checks.sh"
contains() {  # contains DESCRIPTION FILE TEXT
  grep -qF -- "$3" "$2" || { printf 'FAIL: %s: %s not in\n%s\n' "$1" "$3" "$(head -c 600 "$2")"; failures=$((failures + 1)); }
}


"$visu" run --ms 0 > /dev/null 2> "$work/err"
check "an unregistered control cannot be created" 1 $?
contains "the message says how to register" "$work/err" 'register it with "visu register"'
"$visu" register > "$work/out"
check "register exit status" 0 $?
contains "register names the registry" "$work/out" "$work/registry"
contains "the registry holds the programmatic identifier" "$work/registry" "[Visualization.Visu]"
"$visu" register "$work/no-such-library.so" > /dev/null 2> "$work/err"
check "registering a missing library fails" 1 $?
contains "the message names the library" "$work/err" "no-such-library.so"
printf 'not a library' > "$work/fake.so"
"$visu" register "$work/fake.so" > /dev/null 2> "$work/err"
check "registering a file that is not a library fails" 1 $?

"$visu" palette fire > "$work/fire"
check "fire palette exit status" 0 $?
check "fire palette has 101 entries" 101 "$(wc -l < "$work/fire" | tr -d ' ')"
check "fire entry 0 is green" 65280 "$(sed -n 1p "$work/fire")"
check "fire entry 66 has green 212" $((255 + 212 * 256)) "$(sed -n 67p "$work/fire")"
check "fire entry 100" $((0x0006FF)) "$(sed -n 101p "$work/fire")"
check "gradient of yellow, entry 0" 65535 "$("$visu" palette gradient 0xFFFF | sed -n 1p)"
check "gradient of yellow, entry 100" $((0x000303)) "$("$visu" palette gradient 65535 | sed -n 101p)"
"$visu" palette gradient yellow > /dev/null 2>&1
check "a colour that is not a number exits with 2" 2 $?
"$visu" palette water > /dev/null 2>&1
check "an unknown palette exits with 2" 2 $?

"$visu" run --state "$work/state.json" --png "$work/shot.png" --size 100x50
check "run exit status" 0 $?
contains "one rate report of 39 frames in the first second" "$work/state.json" '"events":[{"name":"FramesPerSecond","optFps":39}]'
contains "the defaults" "$work/state.json" '"VisualizationType":1,"BackgroundPicture":{"width":0,"height":0},"RefreshSpeed":25'
contains "silence gives the band rule's level-0 bands" "$work/state.json" '"BandLevels":[2,1,66,45,0,24,0,16,16,14,'
check "the picture is a PNG" "PNG" "$(dd if="$work/shot.png" bs=1 skip=1 count=3 2>/dev/null)"
check "the picture is 100 wide and 50 high" "0000006400000032" "$(od -An -tx1 -j16 -N8 "$work/shot.png" | tr -d ' \n')"

"$visu" run --set VisualizationType=7 --set peakcolor=0x80000005 --ms 0 --state - > "$work/sonar.json"
contains "the sonar switches to the level in every band" "$work/sonar.json" '"RefreshType":2'
contains "notifications in order" "$work/sonar.json" '"notifications":["Type_Refresh","Visu_Typ","PeakColor"]'
contains "hex is the 32-bit pattern" "$work/sonar.json" '"PeakColor":-2147483643'

printf '16384\n-32768\n' > "$work/readings"
"$visu" run --readings "$work/readings" --ms 100 --trace "$work/trace" --state "$work/level.json"
check "one trace line per frame" 4 "$(wc -l < "$work/trace" | tr -d ' ')"
contains "the last reading repeats" "$work/level.json" '"MeterValue":32768,"WaveLevel":100.003051850947'
contains "trace lines carry frame, time and level" "$work/trace" '{"frame":1,"ms":25,"WaveLevel":0,'

"$visu" run --set LineColor=0x123456 --set RefreshSpeed=" 40.5 " --ms 100 --save-bag "$work/saved.bag" > /dev/null
check "saving a bag" 0 $?
contains "the bag holds the changed colour" "$work/saved.bag" "LineColor = 1193046"
contains "the bag holds Enabled" "$work/saved.bag" "Enabled = True"
"$visu" run --bag "$work/saved.bag" --ms 0 --state "$work/fromBag.json"
contains "a bag is read back" "$work/fromBag.json" '"RefreshSpeed":40,'
contains "read values come back" "$work/fromBag.json" '"LineColor":1193046'
contains "reading notifies nothing" "$work/fromBag.json" '"notifications":[]'
printf 'Enabled = True\nRefreshSpeed = fast\n' > "$work/broken.bag"
"$visu" run --bag "$work/broken.bag" > /dev/null 2> "$work/err"
check "a malformed bag fails" 1 $?
contains "the message names file and line" "$work/err" "broken.bag:2"
printf 'Enabled = True\nRefreshSpeed = "fast"\n' > "$work/text.bag"
"$visu" run --bag "$work/text.bag" > /dev/null 2> "$work/err"
check "a value of the wrong kind is a conversion error" 2 $?
contains "the conversion error names key and value" "$work/err" '"fast" for RefreshSpeed'

"$visu" run --picture "$work/shot.png" --set BackgroundType=3 --ms 50 --state "$work/picture.json"
contains "a picture is put by reference" "$work/picture.json" '"BackgroundPicture":{"width":100,"height":50}'
"$visu" run --picture "$work/fire" > /dev/null 2> "$work/err"
check "a file that is not an image fails" 1 $?
contains "the message names the picture" "$work/err" "$work/fire"
head -c 60 "$work/shot.png" > "$work/damaged.png"
"$visu" run --picture "$work/damaged.png" > /dev/null 2> "$work/err"
check "a damaged PNG fails" 1 $?
check "a damaged PNG prints our message only" 1 "$(wc -l < "$work/err" | tr -d ' ')"
contains "the message names the damaged picture" "$work/err" "$work/damaged.png"
"$visu" run --set BackgroundPicture=x.png > /dev/null 2> "$work/err"
check "a picture cannot be assigned by value" 2 $?

for bad in "--size 0x5" "--size 400" "--set Colour=1" "--set LineColor=red" "--ms -1" "--reading 1.5" "--frobnicate" "--png"; do
  # shellcheck disable=SC2086
  "$visu" run $bad > /dev/null 2> "$work/err"
  check "'$bad' exits with 2" 2 $?
  check "'$bad' says one sentence" 1 "$(wc -l < "$work/err" | tr -d ' ')"
done
"$visu" run --readings "$work/missing" > /dev/null 2> "$work/err"
check "a missing readings file fails" 1 $?
contains "the message names the file" "$work/err" "$work/missing"

# Every read is bounded: a device or an endless pipe ends with a message naming it and the
# limit, under a 3 GiB memory cap.
capped() { prlimit --as=3221225472 "$@"; }
capped "$visu" run --picture /dev/zero > /dev/null 2> "$work/err"
check "--picture /dev/zero fails" 1 $?
check "and says the limit" 'visu run: the picture "/dev/zero" is larger than 32 MiB, the most --picture reads.' "$(cat "$work/err")"
capped "$visu" run --readings /dev/zero > /dev/null 2> "$work/err"
check "--readings /dev/zero fails" 1 $?
check "and says the limit" 'visu run: the readings in "/dev/zero" are more than 64 MiB, the most --readings reads.' "$(cat "$work/err")"
yes 1 | capped "$visu" run --readings - > /dev/null 2> "$work/err"
check "an endless standard input fails" 1 $?
check "and says the limit" 'visu run: the readings in standard input are more than 64 MiB, the most --readings reads.' "$(cat "$work/err")"
convert -size 5000x4000 xc:red "$work/huge.jpg" || exit 1
capped "$visu" run --picture "$work/huge.jpg" > /dev/null 2> "$work/err"
check "a picture of more pixels than a bag holds fails" 1 $?
check "and says its size and the limit" "visu run: the picture \"$work/huge.jpg\" is 5000x4000 pixels, more than the 4096x4096 a picture may have." "$(cat "$work/err")"
VISUALIZATION_REGISTRY=/dev/zero capped "$visu" run > /dev/null 2> "$work/err"
check "a registry of /dev/zero fails" 1 $?
contains "and says the limit" "$work/err" "The component registry /dev/zero is larger than 1 MiB"

# A value the control refuses is said, and the run stops before any work.
"$visu" run --set RefreshSpeed=0 --set PeaksFallOf=-3 --png "$work/refused.png" > /dev/null 2> "$work/err"
check "a refused value exits with 2" 2 $?
check "with the control's refusal" "visu run: The Visu control refused RefreshSpeed = 0 and keeps 25." "$(cat "$work/err")"
check "and writes nothing" "" "$(ls "$work" | grep refused)"
"$visu" run --set PeaksFallOf=-3 > /dev/null 2> "$work/err"
check "PeaksFallOf's refusal" "visu run: The Visu control refused PeaksFallOf = -3 and keeps 5." "$(cat "$work/err")"

# No output replaces an input; replaced outputs keep their permissions; a pipe is written into.
cp "$work/readings" "$work/readings.kept"
ln -s readings "$work/readings-link"
for bad in "--readings $work/readings --trace $work/readings-link" \
  "--readings $work/readings --save-bag $work/readings" \
  "--bag $work/saved.bag --state $work/saved.bag" "--picture $work/shot.png --png $work/shot.png"; do
  # shellcheck disable=SC2086
  "$visu" run $bad > /dev/null 2> "$work/err"
  check "'$bad' exits with 2" 2 $?
  contains "'$bad' says why" "$work/err" "give another name, so that it is not overwritten."
done
check "the readings are as they were" "$(cat "$work/readings.kept")" "$(cat "$work/readings")"
check "the picture is a PNG still" "PNG" "$(dd if="$work/shot.png" bs=1 skip=1 count=3 2>/dev/null)"
echo old > "$work/private.json"
chmod 600 "$work/private.json"
"$visu" run --ms 0 --state "$work/private.json" --png "$work/private.json.png"
check "a replaced state file keeps its permissions" "-rw-------" "$(ls -l "$work/private.json" | cut -c1-10)"
mkfifo "$work/pipe"
cat "$work/pipe" > "$work/piped" &
"$visu" run --ms 0 --state "$work/pipe"
wait
check "a FIFO is written into" 1 "$(grep -c '"FrameCount"' "$work/piped")"
check "and stays a FIFO" "p" "$(ls -l "$work/pipe" | cut -c1)"

# Saving into the bag a control was read from rewrites its section and keeps the rest as it was.
printf '# two controls\n[Visu1]\nRefreshSpeed = 40\n\n# the other one\n[Visu2]\nStyle = 3\n' > "$work/two.bag"
"$visu" run --bag "$work/two.bag" --set LineColor=0x123456 --ms 0 --save-bag "$work/two.bag"
check "saving a bag it read exits with 0" 0 $?
check "the file's head and the other section stay" "$(printf '# two controls\n[Visu1]\nRefreshSpeed = 40')" "$(head -n 3 "$work/two.bag")"
check "the other section stays byte for byte" "$(printf '\n# the other one\n[Visu2]\nStyle = 3')" "$(tail -n 4 "$work/two.bag")"
contains "the control's section holds what it saved" "$work/two.bag" "LineColor = 1193046"
check "the file holds the control's properties once" 1 "$(grep -c '^RefreshSpeed' "$work/two.bag")"

# Each frame's trace shows the level its bands were made from; volume bands are that level.
printf '1000\n5000\n9000\n13000\n17000\n21000\n25000\n29000\n' > "$work/rising"
"$visu" run --readings "$work/rising" --set RefreshType=2 --ms 200 --trace "$work/trace.jsonl"
check "a trace of 8 frames" 8 "$(wc -l < "$work/trace.jsonl" | tr -d ' ')"
check "every frame's level is its bands' level" 0 \
  "$(sed 's/.*"WaveLevel":\([^,]*\),"BandLevels":\[\([^],]*\).*/\1 \2/' "$work/trace.jsonl" | awk '$1 != $2' | wc -l | tr -d ' ')"

[ "$failures" -eq 0 ] && echo "visu run and palette: all checks passed"
exit "$failures"
