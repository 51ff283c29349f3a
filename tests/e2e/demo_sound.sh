#!/usr/bin/env bash
# What the demo's speakers get: the program plays demo/play/4-sound.txt under SDL's disk audio driver, which writes
# the mixed output (16-bit stereo at 44,100 Hz) to a file, and each step's "audio.frames" in the state report
# marks where the step stands in it.
# Usage: demo_sound.sh <quaybridge> <demo folder>
set -uo pipefail
program=$1
demo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
headless_env "$work"

# What the speakers get, through SDL's disk driver: nothing through the splash and the first player's prompt,
# then the menu's music, and the click of its Options button.
raw=$work/output.raw
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw run_demo 4 4-sound.txt
r=$work/report4.json
if [ -f "$r" ]; then
  expect "$r" 1 '"audio":{"driver":"disk"'
  expect "$r" 3 '"media":{"music":"main_menu"'
  prompt=$(frames_at "$r" 2)
  menu=$(frames_at "$r" 3)
  click=$(frames_at "$r" 4)
  if [ -z "$prompt" ] || [ -z "$menu" ] || [ -z "$click" ] || [ ! -s "$raw" ]; then
    fail "the sound run recorded no output or no frame counts"
  else
    silent_between "$raw" 0 "$prompt" || fail "sound before the menu (frames 0 to $prompt)"
    # Half a second is 22050 frames.
    silent_between "$raw" "$menu" $((menu + 22050)) && fail "the menu is silent (frames $menu on)"
    silent_between "$raw" "$click" $((click + 22050)) && fail "silence after the click (frames $click on)"
  fi
fi
if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The demo sounded as it should."
