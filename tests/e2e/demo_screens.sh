#!/bin/bash
# The demo's screens as a player sees them: demo/play/10-screens.txt played headless under --seed 1 up to each of
# its "# shot: NAME" lines, the frame written to OUT/NAME.png (the menu, the options, room1, room2 with four things
# in the box, the pause menu over the room, a page of the notebook, the garden bed, the kitchen and the ending).
# Each run must end cleanly with a log of expected lines only, and its report must show the screen the picture is
# meant to show.
# Usage: demo_screens.sh PROGRAM DEMO_BUILD_DIR OUT
program=$1
demo=$2
out=$3
source "$(dirname "$0")/e2e_common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
script=$demo/play/10-screens.txt

# name frame: the shots, each at the last frame before the script's next action (actions start at frame 1, and
# each wait moves the rest later, so the action after the line comes at the waits' sum + 1).
shots=$(awk '/^# shot:/ { print $3, frame } tolower($1) == "wait" { frame += $2 }' "$script")
[ "$(wc -l <<<"$shots")" -eq 9 ] || fail "the play script names $(wc -l <<<"$shots") shots, not 9"

# shoot NAME FRAME: one run up to the frame, in a data folder of its own; its failures go to $work/NAME.failed.
shoot() {
  local name=$1
  headless_env "$work/$name"
  failures=0
  run_frames=$2 run_demo "-$name" 10-screens.txt --seed 1 --screenshot "$out/$name.png"
  [ -s "$out/$name.png" ] || fail "no picture of $name"
  echo "$failures" >"$work/$name.failed"
}

# Three runs at a time.
rm -f "$out"/*.png
running=0
while read -r name frame; do
  shoot "$name" "$frame" &
  running=$((running + 1))
  if [ $running -eq 3 ]; then
    wait -n
    running=$((running - 1))
  fi
done <<<"$shots"
wait
for name in $(cut -d' ' -f1 <<<"$shots"); do
  failures=$((failures + $(cat "$work/$name.failed" 2>/dev/null || echo 1)))
done

# What each picture shows, by the last snapshot of its run.
shows() {
  local report=$work/report-$1.json
  shift
  expect "$report" 0 "$@"
}
shows menu '"modal_windows":["scripts/pause_scene.lua"' '"game_state":"app_run"' '"id":"shade"' '"id":"background"' \
  '"id":"backdrop","class":"TImageObject","state":"shown","visible":true'
shows options '"modal_windows":["scripts/options_scene.lua","scripts/pause_scene.lua"' '"id":"sound_slider"'
shows room1 '"screen":"locscreen","location":"room1"' '"modal_windows":["main"'
shows room2 '"screen":"locscreen","location":"room2"' \
  '"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"key","frame":"key","count":1},{"item":"coin","frame":"coin","count":1},{"item":"oil","frame":"oil","count":1}]'
# The pause menu stands over the room: the menu's night backdrop is hidden while Back to the game can be clicked.
shows pause '"modal_windows":["scripts/pause_scene.lua"' '"location":"room2"' \
  '"id":"backdrop","class":"TImageObject","state":"hidden","visible":false' '"id":"ResumeGame","class":"TInterfaceImage","state":"normal"'
shows note '"modal_windows":["scripts/note_scene.lua"' '"id":"desk"' '"id":"notebook","class":"TNotebook"'
shows garden_bed '"screen":"hiddenscreen","location":"garden_bed"' '"id":"HiddensBox"'
shows kitchen '"screen":"potscreen","location":"pot_room"'
shows ending '"screen":"endingscreen","location":"ending"' '"text":"The End"' '"text":"Back to the menu"'

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "The demo's screens: $(cut -d' ' -f1 <<<"$shots" | tr '\n' ' ')in $out"
