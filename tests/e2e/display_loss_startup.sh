#!/usr/bin/env bash
# The game whose X server is lost while it starts: the connection (relayed by x_cut_relay) ends when the program
# shows its window, before the game has run a frame. The program must end with exit code 1, one line in its log
# and on standard error, no message of Xlib's and no lock file left behind.
# Usage: display_loss_startup.sh <quaybridge> <demo folder> <x_cut_relay>
# Skipped (exit code 77) when Xvfb is not installed.
set -uo pipefail
program=$1
demo=$(cd "$2" && pwd)
relay=$3
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
skip_without_xvfb
work=$(mktemp -d)
xvfb_pid=
relay_pid=
cleanup() {
  for pid in $relay_pid $xvfb_pid; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
server=$xvfb_display
# The relay cuts the connection at the first MapWindow request (opcode 8).
"$relay" "$server" 8 >"$work/relay.out" 2>"$work/relay.err" &
relay_pid=$!
display=$(wait_line "$work/relay.out")
[ -n "$display" ] || { echo "the relay did not start: $(cat "$work/relay.err")"; exit 1; }

data=$work/data
runtime=$work/runtime
mkdir -p "$data" "$runtime"
chmod 700 "$runtime"
# SDL's session-bus helpers keep memory to the end of any X run; leaks are not what this checks.
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" \
  DISPLAY="127.0.0.1:$display" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout -s KILL 120 "$program" --assets "$demo/assets" >"$work/out.txt" 2>"$work/err.txt"
rc=$?

grep -q cut "$work/relay.err" || fail "the connection was not cut: $(cat "$work/relay.err")"
[ $rc -eq 1 ] || fail "exit code $rc (expected 1): $(tail -n 5 "$work/err.txt")"
[ -z "$(find "$runtime" -name '*.lock')" ] || fail "the lock file is left behind"
line="ERROR: The game cannot start: the connection to the X server was lost while the game started"
log=$(find "$data" -name logfile.txt | head -n 1)
[ -n "$log" ] && [ "$(grep -cF "$line" "$log")" -eq 1 ] || fail "not one line in the log: $(tail -n 3 "$log" 2>/dev/null)"
grep -qF "$line" "$work/err.txt" || fail "nothing on standard error: $(cat "$work/err.txt")"
grep -q "XIO\|X Error\|X connection" "$work/err.txt" && fail "Xlib's own message: $(cat "$work/err.txt")"

if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The game ended in order when its display went away while it started."
