# Shared by the end-to-end scripts (sourced): a headless run's environment in a folder of its own ($work, with
# the data and runtime folders a fresh machine would give the program), and the checks' bookkeeping.

# headless_env WORK: the offscreen display, the dummy sound driver, empty data and runtime folders under WORK.
headless_env() {
  export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

failures=0

# run_demo N SCRIPT [ARGS...]: the program ($program) plays the game after SCRIPT for a number of frames, writing
# $work/reportN.json; it must end with code 0 and leave a log without errors. The game is the demo ($demo) played
# after demo/play/SCRIPT for 700 frames, unless run_assets, run_scripts, run_frames and run_errors (the log's
# error pattern) name others.
run_demo() {
  local n=$1 script=$2
  shift 2
  "$program" --assets "${run_assets:-$demo/assets}" --frames "${run_frames:-700}" \
    --input "${run_scripts:-$demo/play}/$script" --report "$work/report$n.json" "$@" >"$work/out$n.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || fail "run $n ended with $rc: $(cat "$work/out$n.txt")"
  [ -f "$work/report$n.json" ] || fail "run $n wrote no report"
  local log errors=${run_errors:-ERROR|Lua error|Failed to|Warning}
  log=$(find "$XDG_DATA_HOME" -name logfile.txt | head -n 1)
  if [ -z "$log" ]; then
    fail "run $n wrote no log"
  elif grep -qE "$errors" "$log"; then
    fail "run $n logged errors: $(grep -E "$errors" "$log" | head -n 3)"
  fi
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect REPORT STEP TEXT...: the report's snapshot of the step (0: the end) holds every text.
expect() {
  local report=$1 step=$2
  shift 2
  local line
  line=$(grep -F "\"step\":$step,\"input\"" "$report")
  if [ -z "$line" ]; then
    fail "$(basename "$report"): no snapshot of step $step"
    return
  fi
  for text in "$@"; do
    grep -qF -- "$text" <<<"$line" || fail "$(basename "$report") step $step: no $text in $line"
  done
}

# expect_not REPORT STEP TEXT...: the report's snapshot of the step holds none of the texts.
expect_not() {
  local report=$1 step=$2
  shift 2
  local line
  line=$(grep -F "\"step\":$step,\"input\"" "$report")
  for text in "$@"; do
    grep -qF -- "$text" <<<"$line" && fail "$(basename "$report") step $step: $text in $line"
  done
}

# frames_at REPORT STEP: the audio frames the sound output had played at that step's snapshot.
frames_at() {
  grep -F "\"step\":$2,\"input\"" "$1" | sed -n 's/.*"audio":{"driver":"[^"]*","frames":\([0-9]*\)}.*/\1/p'
}

# silent_between RAW FROM TO: the 16-bit stereo output captured in RAW holds only zeros from frame FROM to TO.
silent_between() {
  local bytes=$((($3 - $2) * 4))
  [ "$bytes" -le 0 ] && return 0
  [ -z "$(tail -c +$(($2 * 4 + 1)) "$1" | head -c "$bytes" | tr -d '\0' | head -c 1)" ]
}

# step_after SCRIPT TEXT: the number of the first step after the play script's comment line that holds TEXT
# (every line that is not empty, a comment or a wait is a step), so a block of steps is checked wherever it sits.
step_after() {
  awk -v text="$2" '/^[ \t]*#/ { if (index($0, text)) { print n + 1; exit } next }
    NF && tolower($1) != "wait" { n++ }' "$1"
}

# expect_complete REPORT STEP TASK...: the report's snapshot of the step lists every task among the complete ones.
expect_complete() {
  local report=$1 step=$2
  shift 2
  local complete
  complete=$(grep -F "\"step\":$step,\"input\"" "$report" | sed -n 's/.*"complete":\[\([^]]*\)\].*/\1/p')
  for task in "$@"; do
    grep -qF -- "\"$task\"" <<<"$complete" || fail "$(basename "$report") step $step: $task not complete in [$complete]"
  done
}
