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

# What the speakers get, through SDL's disk driver: nothing through the studio splash, the intro movie's
# soundtrack, nothing at the first player's prompt, then the menu's music, and the click of its Options button.
raw=$work/output.raw
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw run_demo 4 4-sound.txt
r=$work/report4.json
if [ -f "$r" ]; then
  expect "$r" 1 '"audio":{"driver":"disk"'
  expect "$r" 2 '"modal_windows":["scripts/theorawnd.lua","scripts/intro.lua"'
  expect "$r" 3 '"modal_windows":["scripts/new_player.lua"'
  expect "$r" 5 '"media":{"music":"main_menu"'
  splash=$(frames_at "$r" 1)
  movie=$(frames_at "$r" 2)
  ended=$(frames_at "$r" 3)
  prompt=$(frames_at "$r" 4)
  menu=$(frames_at "$r" 5)
  click=$(frames_at "$r" 6)
  if [ -z "$splash" ] || [ -z "$movie" ] || [ -z "$ended" ] || [ -z "$prompt" ] || [ -z "$menu" ] || \
     [ -z "$click" ] || [ ! -s "$raw" ]; then
    fail "the sound run recorded no output or no frame counts"
  else
    silent_between "$raw" 0 "$splash" || fail "sound at the studio splash (frames 0 to $splash)"
    silent_between "$raw" "$movie" "$ended" && fail "the intro movie is silent (frames $movie to $ended)"
    # A tenth of a second (4410 frames) for the soundtrack's last buffer after the click.
    silent_between "$raw" $((ended + 4410)) "$prompt" || fail "sound at the prompt (frames $((ended + 4410)) to $prompt)"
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
