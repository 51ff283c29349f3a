#!/usr/bin/env bash
# scripts/measure-menu-cpu prints its figure and leaves nothing behind: no X server, no game, no work folder.
# It runs in a session of its own, so whatever it started and left running is found by the session's id.
# Usage: measure_menu_cpu.sh <checkout> <build folder>
set -uo pipefail
checkout=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
command -v setsid >/dev/null || { echo "setsid is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
TMPDIR=$work/tmp setsid bash "$checkout/scripts/measure-menu-cpu" "$build" 1 >"$work/out.txt" 2>&1 &
sid=$!
wait "$sid"
rc=$?
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[ $rc -eq 0 ] || fail "measure-menu-cpu ended with $rc: $(cat "$work/out.txt")"
grep -q "^main menu: .*% of one core" "$work/out.txt" || fail "no figure printed: $(cat "$work/out.txt")"
left=$(pgrep -s "$sid" -a)
if [ -n "$left" ]; then
  fail "left running: $left"
  pkill -KILL -s "$sid"
fi
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the temporary folder: $(ls -A "$work/tmp")"
exit $((failures > 0))
