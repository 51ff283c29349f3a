# Shared by the end-to-end scripts (sourced): a headless run's environment in a folder of its own ($work, with
# the data and runtime folders a fresh machine would give the program), and the checks' bookkeeping.

# headless_env WORK: the offscreen display, the dummy sound driver, empty data and runtime folders under WORK.
headless_env() {
  export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# skip_without_xvfb: ends the script as skipped (exit code 77) when Xvfb is not installed.
skip_without_xvfb() {
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed: skipped"
    exit 77
  fi
}

# wait_line FILE: the first line of the file, once it has one (at most five seconds).
wait_line() {
  local line=
  for _ in $(seq 100); do
    line=$(head -n 1 "$1" 2>/dev/null)
    [ -n "$line" ] && break
    sleep 0.05
  done
  echo "$line"
}

# start_xvfb: an X server on a free display number (the server picks it), its output in $work/xvfb.log; sets
# xvfb_pid and xvfb_display (the number), and fails when the server names none.
start_xvfb() {
  rm -f "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  xvfb_display=$(wait_line "$work/displayfd")
  [ -n "$xvfb_display" ]
}

failures=0

# The lines a clean run of the demo writes to its log, each an extended regular expression for a whole line after
# its time stamp: the start-up's, the sound output's (or, without a device, its notices), the renderer's.
demo_log_lines=(
  'Wobbleton, version .*\.'
  'EngineMain: sound output on SDL audio driver [a-z0-9_]+'
  'EngineMain: no sound output: .*'
  'DX Error: DSERR_NODRIVER.*, File sounddevice, Line [0-9]+'
  'Warning: No DirectSound handle found\. No sound device on system\?'
  'Pixel Shader Version: [0-9a-f]+'
)

# run_demo N SCRIPT [ARGS...]: the program ($program) plays the game after SCRIPT for a number of frames, writing
# $work/reportN.json; it must end with code 0 and leave a log of expected lines only. The game is the demo ($demo)
# played after demo/play/SCRIPT for 700 frames, unless run_assets, run_scripts and run_frames name others; the
# log's expected lines are demo_log_lines unless run_log_lines names another array.
run_demo() {
  local n=$1 script=$2
  shift 2
  "$program" --assets "${run_assets:-$demo/assets}" --frames "${run_frames:-700}" \
    --input "${run_scripts:-$demo/play}/$script" --report "$work/report$n.json" "$@" >"$work/out$n.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || fail "run $n ended with $rc: $(cat "$work/out$n.txt")"
  [ -f "$work/report$n.json" ] || fail "run $n wrote no report"
  [ -f "$work/report$n.json" ] && sound_follows_steps "$work/report$n.json"
  local log
  log=$(find "$XDG_DATA_HOME" -name logfile.txt | head -n 1)
  if [ -z "$log" ]; then
    fail "run $n wrote no log"
  else
    unexpected_log_lines "$log" "${run_log_lines:-demo_log_lines}" >"$work/unexpected$n.txt"
    [ -s "$work/unexpected$n.txt" ] && fail "run $n logged lines a clean run does not write (count, line):
$(head -n 12 "$work/unexpected$n.txt")"
  fi
}

# unexpected_log_lines LOG ARRAY: the lines of the log (time stamps taken off) that match none of the expressions
# in the named array, each once with its count, most frequent first.
unexpected_log_lines() {
  local -n expected=$2
  local pattern
  pattern=$(printf '%s|' "${expected[@]}")
  sed -E 's/^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}: //' "$1" | tr -d '\r' |
    grep -vxE "${pattern%|}" | sort | uniq -c | sort -rn
}

# sound_follows_steps REPORT: a scripted run's sound output moves on by one step's frames (15 ms at 44,100 Hz)
# a frame, however fast the machine: at every snapshot it has played 661.5 frames for each frame of the game.
sound_follows_steps() {
  local wrong
  wrong=$(sed -n 's/^\[\{0,1\}{"frame":\([0-9]*\),"step":\([0-9]*\),.*"audio":{"driver":"\([^"]*\)","frames":\([0-9]*\)}.*/\1 \2 \3 \4/p' "$1" |
    awk '$3 != "none" && $4 != int($1 * 1323 / 2) { print "step " $2 " (frame " $1 "): " $4 " audio frames"; exit }')
  [ -z "$wrong" ] || fail "$(basename "$1"): the sound output does not follow the steps: $wrong, not 661.5 a frame"
}

# step_frame REPORT STEP: the frame of the step's snapshot.
step_frame() {
  grep -F "\"step\":$2,\"input\"" "$1" | sed -n 's/^\[\{0,1\}{"frame":\([0-9]*\),.*/\1/p'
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
