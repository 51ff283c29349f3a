#!/usr/bin/env bash
# A game written for the test (tests/e2e/faults_game) played by the program: the panel's arrows walk through
# the panel's Lua functions, a text without a frame lets the click through to the button under it, a long
# paragraph survives a walk, a save and a Continue, and a bell whose click script ends the game returns to the
# menu without a crash. The pictures and fonts are the demo's.
# Usage: faults_end_to_end.sh <quaybridge> <faults game folder> <demo folder>
set -uo pipefail
program=$1
game=$(cd "$2" && pwd)
demo=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
headless_env "$work"
cp -r "$game/assets" "$work/assets"
ln -s "$demo/assets/images" "$work/assets/images"
ln -s "$demo/assets/fonts" "$work/assets/fonts"
paragraph=$(cat "$game/paragraph.txt")

# The test game's own assets and play scripts, and the lines its log holds beside a clean demo's.
run_assets=$work/assets
run_scripts=$game/play
run_frames=400
# The tree names its own game, and has no music or ambience schemes.
faults_log_lines=("${demo_log_lines[@]}" 'Faults Game, version .*\.'
  'TSchemeFile::Load: config/(music|ambient)_schemes\.xml does not read: Failed to open file')
run_log_lines=faults_log_lines

run_demo 1 1-walk-and-finish.txt
r=$work/report1.json
if [ -f "$r" ]; then
  expect "$r" 1 '"modal_windows":["scripts/pause_scene.lua"' '"game_state":"app_run"' \
    '"id":"NewGame","class":"TInterfaceImage","state":"normal"'
  expect "$r" 3 '"game_state":"playing","screen":"locscreen","location":"hall"' \
    "\"id\":\"paragraph\",\"class\":\"TTextObject\",\"state\":\"\",\"visible\":true,\"x\":40,\"y\":80,\"text\":\"$paragraph\"" \
    '"id":"button","class":"TInterfaceImage","state":"off"'
  # The frameless text over the button takes no click: the button does.
  expect "$r" 5 '"location":"hall"' '"id":"button","class":"TInterfaceImage","state":"on"'
  # The panel's arrows walk through GameEventLuaStr.
  expect "$r" 7 '"screen":"locscreen","location":"tower"' '"id":"bell"'
  expect "$r" 9 '"location":"hall"' '"id":"button","class":"TInterfaceImage","state":"on"' "\"text\":\"$paragraph\""
  expect "$r" 11 '"modal_windows":["scripts/pause_scene.lua"' '"location":"hall"'
  expect "$r" 13 '"game_state":"playing","screen":"locscreen","location":"hall"'
  expect "$r" 15 '"location":"tower"'
  # The bell ended the game from its own script: back in the menu of a fresh start, and the program went on.
  expect "$r" 17 '"modal_windows":["scripts/pause_scene.lua"' '"game_state":"app_run"' \
    '"id":"NewGame","class":"TInterfaceImage","state":"normal"'
  expect "$r" 0 '"game_state":"app_run"'
fi

# Continue loads the autosave: the hall with its paragraph whole and the button on.
run_demo 2 2-continue.txt
r=$work/report2.json
if [ -f "$r" ]; then
  expect "$r" 1 '"id":"Continue","class":"TInterfaceImage","state":"normal"'
  expect "$r" 3 '"game_state":"playing","screen":"locscreen","location":"hall"' \
    '"id":"button","class":"TInterfaceImage","state":"on"' "\"text\":\"$paragraph\""
fi
if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The test game played end to end."
