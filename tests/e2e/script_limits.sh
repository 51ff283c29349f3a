#!/usr/bin/env bash
# A game whose main loop script runs into the time limit after its first wait: the loop is gone, so the game
# must end (exit code 0, as a quit) with a line saying why, on standard error and in its log, instead of
# running on without its menus.
# The game tree is made here, under a folder of the run's own.
# Usage: script_limits.sh <quaybridge>
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
headless_env "$work"

tree=$work/spin
mkdir -p "$tree/scenes/cursor" "$tree/scripts"
echo "<settings><gamename>Spin</gamename><publisher>Maker</publisher></settings>" >"$tree/settings.xml"
echo '<scene id="cursor"><resources/><objects/></scene>' >"$tree/scenes/cursor/cursor.sxm"
cat >"$tree/scripts/mainloop.lua" <<'EOF'
return function()
  PushModal("main")
  HandleGetMessage(50)
  while true do end
end
EOF

# Without the end the run would go on for its frames (hours); the bound only keeps a broken build from hanging.
timeout -s KILL 300 "$program" --assets "$tree" --frames 100000000 >"$work/out.txt" 2>"$work/err.txt"
rc=$?
line="ERROR: The game's main loop (scripts/mainloop.lua) stopped with an error (see the log above): the game ends."
[ $rc -eq 0 ] || fail "exit code $rc, not 0: $(tail -n 5 "$work/err.txt")"
grep -qF "$line" "$work/err.txt" || fail "nothing on standard error: $(cat "$work/err.txt")"
log="$XDG_DATA_HOME/Maker/Spin/logfile.txt"
grep -qF "script stopped: one call ran longer than" "$log" 2>/dev/null || fail "the stop is not in the log"
grep -qF "$line" "$log" 2>/dev/null || fail "the end is not in the log: $(tail -n 3 "$log" 2>/dev/null)"

if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "A main loop stopped at its time limit ended the game with its reason."
