#!/usr/bin/env bash
# make run without a display (scripts/run-demo): the demo played headless in a data folder of its own leaves
# room2, with the panel and the pointer, as its last frame in <build folder>/demo-frame.png.
# Usage: run_demo_headless.sh <checkout> <build folder>
set -uo pipefail
checkout=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f "$build/demo-frame.png"
if ! env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
  bash "$checkout/scripts/run-demo" "$build" --report "$work/report.json" >"$work/out.txt" 2>&1; then
  echo "FAIL: run-demo ended with an error: $(cat "$work/out.txt")"
  exit 1
fi
end=$(grep -F '"step":0,"input"' "$work/report.json")
failures=0
for text in '"screen":"locscreen","location":"room2"' '"modal_windows":["main","_screen_"]'; do
  grep -qF -- "$text" <<<"$end" || { echo "FAIL: the last frame has no $text: $end"; failures=$((failures + 1)); }
done
[ -s "$build/demo-frame.png" ] || { echo "FAIL: no picture at $build/demo-frame.png"; failures=$((failures + 1)); }
exit $((failures > 0))
