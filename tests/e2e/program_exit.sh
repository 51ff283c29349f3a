#!/usr/bin/env bash
# How the program ends, run by the program itself on the demo: SIGTERM in a room ends it at once with code 0
# after the autosave (a second run continues it); Ctrl+C's SIGINT at the menu ends it with code 0 too; a
# picture asked for with --screenshot that cannot be written makes the run fail.
# Usage: program_exit.sh <quaybridge> <demo folder> [signals|screenshot]  (both parts without the third argument)
set -uo pipefail
program=$1
demo=$(cd "$2" && pwd)
part=${3:-all}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
headless_env "$work"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# stop SIGNAL TEXT SCRIPT: starts the game on the script, waits until its report holds TEXT, sends the signal,
# and checks that the game ended with code 0 within a second.
stop() {
  local sig=$1 text=$2 script=$3
  local report=$work/report-$sig.json
  rm -f "$report"
  # The sanitizer build's leak check scans the whole heap after the program is done; it is no part of how
  # quickly the program ends (the demo's end-to-end run checks the same shutdown for leaks).
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program" --assets "$demo/assets" --frames 100000 --input "$script" --report "$report" >"$work/out-$sig.txt" 2>&1 &
  pid=$!
  local waited=0
  until grep -qF -- "$text" "$report" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      fail "$sig: the game ended before the signal: $(cat "$work/out-$sig.txt")"
      pid=
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
    if [ $waited -gt 1200 ]; then
      fail "$sig: the game never showed $text"
      kill -KILL "$pid" 2>/dev/null
      pid=
      return
    fi
  done
  local start
  start=$(now_ms)
  kill -s "$sig" "$pid"
  wait "$pid"
  local rc=$? took=$(($(now_ms) - start))
  pid=
  [ $rc -eq 0 ] || fail "$sig: the game ended with $rc: $(cat "$work/out-$sig.txt")"
  [ $took -lt 1000 ] || fail "$sig: the game took $took ms to end"
  # The game ended in order: the report got its end snapshot, the log says why and holds no error.
  grep -qF '"step":0,"input":"end"' "$report" || fail "$sig: no end snapshot in the report"
  local log
  log=$(find "$XDG_DATA_HOME" -name logfile.txt | head -n 1)
  grep -q "^.*Signal [0-9]*: the game ends" "$log" || fail "$sig: the log does not say why the game ended"
  if grep -q "ERROR" "$log"; then fail "$sig: errors in the log: $(grep ERROR "$log" | head -n 3)"; fi
}

if [ "$part" != screenshot ]; then
  # New game, then room1 in play (positions as in demo/play/1-new-game.txt); then it idles.
  # (a fresh data folder: the first player's prompt is taken with Enter, as demo/play/3-full-screen.txt does)
  cat >"$work/to-room1.txt" <<'PLAY'
wait 5
move 683 700
wait 230
key Enter
wait 30
move 683 710
wait 2
click 683 290
wait 30
move 683 600
wait 2
PLAY
  stop TERM '"game_state":"playing","screen":"locscreen","location":"room1"' "$work/to-room1.txt"

  # The autosave the signal left: Continue is offered and brings room1 back.
  "$program" --assets "$demo/assets" --frames 400 --input "$demo/play/2-continue.txt" --report "$work/continue.json" \
    >"$work/out-continue.txt" 2>&1 || fail "the continued run failed: $(cat "$work/out-continue.txt")"
  grep -F '"step":1,"input"' "$work/continue.json" | grep -qF '"id":"Continue","class":"TInterfaceImage","state":"normal"' ||
    fail "no autosave to continue after SIGTERM"
  grep -F '"step":3,"input"' "$work/continue.json" | grep -qF '"game_state":"playing","screen":"locscreen","location":"room1"' ||
    fail "Continue did not bring room1 back"

  # Ctrl+C at the menu (the player exists now: no prompt; the splash and the intro movie come first).
  cat >"$work/to-menu.txt" <<'PLAY'
wait 20
move 683 700
wait 210
move 683 710
PLAY
  stop INT '"modal_windows":["scripts/pause_scene.lua"' "$work/to-menu.txt"
fi

if [ "$part" != signals ]; then
  # A picture that cannot be written fails the run; one that can, does not.
  "$program" --assets "$demo/assets" --frames 3 --screenshot "$work/missing/frame.png" >"$work/out-shot.txt" 2>&1
  rc=$?
  [ $rc -ne 0 ] || fail "a --screenshot into a missing folder exited with 0"
  grep -qF "No picture written to $work/missing/frame.png" "$work/out-shot.txt" || fail "no word of the missing picture"
  "$program" --assets "$demo/assets" --frames 3 --screenshot "$work/frame.png" >"$work/out-shot.txt" 2>&1 ||
    fail "a --screenshot that was written exited with $?"
  [ -s "$work/frame.png" ] || fail "no picture written"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The program ends as it should."
