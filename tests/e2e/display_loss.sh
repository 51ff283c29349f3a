#!/usr/bin/env bash
# The game under an X server that goes away: once with the server killed, once with its window destroyed by
# another client (the next request on it is refused with an X error). Each time the program has played into
# room2 and saved (Escape), and must then end within a second with exit code 1, a line in its log, its lock
# file removed and the save untouched, which a headless restart then continues in room2.
# Usage: display_loss.sh <quaybridge> <demo folder> <x_destroy_windows>
# Skipped (exit code 77) when Xvfb is not installed.
set -uo pipefail
program=$1
demo=$(cd "$2" && pwd)
destroyer=$3
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
skip_without_xvfb
work=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -KILL "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The first run's steps up to the save by Escape, then the menu stays open.
sed -n '1,/^key Escape/p' "$demo/play/1-new-game.txt" >"$work/play.txt"
# Every line but waits and comments is one reported step: the last one is the Escape.
escape_step=$(grep -cvE '^(#|wait|[[:space:]]*$)' "$work/play.txt")

# Readings that start no process (see the time taken below): each sets a variable.
# read_clock: now_us, the shell's clock in microseconds.
read_clock() {
  now_us=${EPOCHREALTIME/[.,]/}
}
# read_queued: queued, the nanoseconds the game's main thread has stood ready for a processor (the kernel's
# schedstat); left as it was when the process is gone or the kernel keeps no such count.
read_queued() {
  local ran waited=
  { read -r ran waited _ <"/proc/$game_pid/schedstat"; } 2>/dev/null
  [ -n "$waited" ] && queued=$waited
}
# read_state: state, the game's state letter (Z for a zombie), empty once it is gone.
read_state() {
  local key value
  state=
  while read -r key value _; do
    [ "$key" = State: ] && { state=$value; return; }
  done 2>/dev/null <"/proc/$game_pid/status"
}
# A pipe nobody writes to: reading it with a time-out waits without starting sleep.
mkfifo "$work/pause"
exec {pause}<>"$work/pause"

# Starts an X server on a free display number; sets DISPLAY and xvfb_pid.
start_x() {
  start_xvfb || return 1
  export DISPLAY=":$xvfb_display"
}

for how in server-killed window-destroyed; do
  data=$work/$how/data
  runtime=$work/$how/runtime
  mkdir -p "$data" "$runtime"
  chmod 700 "$runtime"
  if ! start_x; then
    fail "$how: Xvfb did not start: $(cat "$work/xvfb.log")"
    continue
  fi
  report=$work/$how/report.json
  # SDL's session-bus helpers keep memory to the end of any X run; leaks are not what this checks.
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$program" --assets "$demo/assets" --input "$work/play.txt" --report "$report" >"$work/$how/out.txt" 2>&1 &
  game_pid=$!
  # Until the save by Escape has been made (its step is reported) and the menu has come up: at most two minutes,
  # the splash and the intro movie included, on a loaded machine.
  saved=
  for _ in $(seq 2400); do
    grep -qF "\"step\":$escape_step,\"input\":\"key Escape\"" "$report" 2>/dev/null && { saved=1; break; }
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.05
  done
  prefs=$(find "$data" -name prefsdb.dat | head -n 1)
  if [ -z "$saved" ] || [ -z "$prefs" ]; then
    fail "$how: the game did not reach its save: $(cat "$work/$how/out.txt")"
    kill -KILL "$game_pid" "$xvfb_pid" 2>/dev/null
    game_pid= xvfb_pid=
    continue
  fi
  sleep 1
  before=$(md5sum <"$prefs")
  [ -n "$(find "$runtime" -name '*.lock')" ] || fail "$how: no lock file while the game runs"

  # The time counts from the server's death, or from the moment the window is gone, to the program's end. It is
  # the program's own time: the clock is the shell's (no process is started to read it or to wait, as each one
  # would add its start-up on a busy machine), and the time the program's main thread stood ready while the
  # machine ran others does not count.
  queued=0
  read_queued
  if [ $how = server-killed ]; then
    read_clock
    kill -KILL "$xvfb_pid"
  else
    "$destroyer" >/dev/null || fail "$how: no window to destroy"
    read_queued
    read_clock
  fi
  start=$now_us
  queued_at_start=$queued
  ended=
  # Ended: gone, or a zombie waiting to be reaped.
  for ((i = 0; i < 500; ++i)); do
    read_state
    [ -z "$state" ] || [ "$state" = Z ] && { ended=1; break; }
    read_queued
    read -rt 0.01 -u "$pause" _
  done
  read_clock
  wall=$(((now_us - start) / 1000))
  waited=$(((queued - queued_at_start) / 1000000))
  ms=$((wall - waited))
  if [ -z "$ended" ]; then
    fail "$how: the game still runs $ms ms later"
    kill -KILL "$game_pid"
  fi
  wait "$game_pid"
  rc=$?
  game_pid=
  kill -KILL "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  [ -z "$ended" ] || [ "$ms" -le 1000 ] || fail "$how: the game took $ms ms to end ($wall ms on the clock, $waited ms of them waiting for a processor)"
  [ $rc -eq 1 ] || fail "$how: exit code $rc (expected 1): $(tail -n 5 "$work/$how/out.txt")"
  [ -z "$(find "$runtime" -name '*.lock')" ] || fail "$how: the lock file is left behind"
  [ "$(md5sum <"$prefs")" = "$before" ] || fail "$how: the preferences file changed"
  log=$(find "$data" -name logfile.txt | head -n 1)
  grep -q "ERROR: The game window is gone: " "$log" || fail "$how: no line in the log: $(tail -n 3 "$log")"
  echo "$how: ended after $ms ms of its own ($wall ms on the clock, $waited ms of them waiting for a processor), exit code $rc"

  # The save is whole: a headless restart continues it in room2 with the lamp lit.
  again=$work/$how/report2.json
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" DISPLAY= \
    "$program" --assets "$demo/assets" --frames 400 --input "$demo/play/2-continue.txt" --report "$again" \
    >"$work/$how/out2.txt" 2>&1 || fail "$how: the restart failed: $(cat "$work/$how/out2.txt")"
  grep -F '"step":3,"input"' "$again" 2>/dev/null | grep -qF '"location":"room2"' ||
    fail "$how: the restart did not continue the save in room2"
done

if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The game ended in order each time its display went away."
