#!/usr/bin/env bash
# How the program starts, or says why it cannot: a game tree that is missing or broken ends the run with code 1
# and the reason on standard error (and in the log once the game has its data folder); a switch the program
# cannot use ends it with code 2 before anything starts. Two games whose trees name them run side by side, each
# in its own data folder, while a second copy of one of them gives way to the first. Standard error stays empty
# when nothing is wrong, with the machine's own sound output too (where there is no sound card, the drivers'
# search for one is not printed).
# The game trees are made here, under a folder of the run's own.
# Usage: program_start.sh <quaybridge>
set -uo pipefail
program=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
headless_env "$work"

# make_tree DIR SETTINGS MAINLOOP: a game tree with the settings file's elements, the pointer's scene and the main
# loop script.
make_tree() {
  mkdir -p "$1/scenes/cursor" "$1/scripts"
  echo "<settings>$2</settings>" >"$1/settings.xml"
  echo '<scene id="cursor"><resources/><objects/></scene>' >"$1/scenes/cursor/cursor.sxm"
  printf '%s\n' "$3" >"$1/scripts/mainloop.lua"
}

idle='return function()
  PushModal("main")
  _ALERT("main loop running")
  while true do WaitForMessage() end
end'

# expect_exit NAME CODE TEXT ARGS...: the program on the arguments ends with the code and says TEXT on standard
# error.
expect_exit() {
  local name=$1 code=$2 text=$3
  shift 3
  "$program" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local rc=$?
  [ $rc -eq "$code" ] || fail "$name: exit code $rc, not $code: $(cat "$work/$name.err")"
  grep -qF -- "$text" "$work/$name.err" || fail "$name: no '$text' on standard error: $(cat "$work/$name.err")"
}

# Games that cannot start.
expect_exit missing 1 "the asset tree $work/none is no folder" --assets "$work/none" --frames 1
mkdir -p "$work/empty"
expect_exit empty 1 "the asset tree $work/empty is empty" --assets "$work/empty" --frames 1
make_tree "$work/nocursor" "" "$idle"
rm "$work/nocursor/scenes/cursor/cursor.sxm"
expect_exit nocursor 1 "ERROR: The game cannot start: scenes/cursor/cursor.sxm: no such file" \
  --assets "$work/nocursor" --frames 1
make_tree "$work/broken" "<gamename>Broken</gamename>" 'return function()
  x = = 1
end'
expect_exit broken 1 "ERROR: The game cannot start: scripts/mainloop.lua:2: " --assets "$work/broken" --frames 1
log="$XDG_DATA_HOME/Quellimond/Broken/logfile.txt"
grep -qF "ERROR: The game cannot start: scripts/mainloop.lua:2: " "$log" 2>/dev/null ||
  fail "broken: the log does not say why the game did not start"

# Switches the program cannot use: nothing starts, no data folder is made.
rm -rf "$XDG_DATA_HOME" && mkdir -p "$XDG_DATA_HOME"
expect_exit unknown 2 "unknown switch --fullscreen" --fullscreen --frames 1
expect_exit number 2 "--frames needs a whole number from 1, not abc" --frames abc
expect_exit value 2 "--input needs a value (FILE)" --frames 1 --input
for name in unknown number value; do
  grep -qF -- "--assets DIR, --frames N" "$work/$name.err" || fail "$name: the switches are not listed"
done
[ -z "$(ls -A "$XDG_DATA_HOME")" ] || fail "a refused switch started the game: $(ls -A "$XDG_DATA_HOME")"

# Two games side by side: the first runs on until it is told to end.
make_tree "$work/a" "<gamename>Game A</gamename><publisher>Maker</publisher>" "$idle"
make_tree "$work/b" "<gamename>Game B</gamename><publisher>Maker</publisher>" "$idle"
"$program" --assets "$work/a" --frames 100000000 >"$work/a.out" 2>"$work/a.err" &
pid=$!
waited=0
until grep -qF "main loop running" "$XDG_DATA_HOME/Maker/Game A/logfile.txt" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  waited=$((waited + 1))
  [ $waited -gt 3000 ] && break
done
if ! kill -0 "$pid" 2>/dev/null; then
  fail "game A did not keep running: $(cat "$work/a.err")"
else
  # The second game runs its frames to the end, through the machine's own sound output.
  env -u SDL_AUDIODRIVER "$program" --assets "$work/b" --frames 5 --screenshot "$work/b.png" \
    >"$work/b.out" 2>"$work/b.err"
  rc=$?
  [ $rc -eq 0 ] || fail "game B ended with $rc beside game A: $(cat "$work/b.err")"
  grep -qF "Picture of frame 5 written" "$work/b.out" || fail "game B did not run beside game A: $(cat "$work/b.out")"
  grep -qF "main loop running" "$XDG_DATA_HOME/Maker/Game B/logfile.txt" 2>/dev/null ||
    fail "game B has no log of its own"
  [ -s "$work/b.err" ] && fail "game B wrote to standard error: $(head -n 5 "$work/b.err")"
  # A second copy of game A gives way to the first at once.
  "$program" --assets "$work/a" --frames 5 --screenshot "$work/a2.png" >"$work/a2.out" 2>"$work/a2.err"
  rc=$?
  [ $rc -eq 0 ] || fail "the second copy of game A ended with $rc: $(cat "$work/a2.err")"
  grep -qF "Picture of frame" "$work/a2.out" && fail "a second copy of game A ran beside the first"
  kill -0 "$pid" 2>/dev/null || fail "game A ended before it was told to"
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  pid=
  [ $rc -eq 0 ] || fail "game A ended with $rc: $(cat "$work/a.err")"
  [ -s "$work/a.err" ] && fail "game A wrote to standard error: $(head -n 5 "$work/a.err")"
fi
[ -d "$XDG_DATA_HOME/Quellimond/Wobbleton" ] && fail "a named game used the default data folder"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "program start: all checks passed"
