#!/usr/bin/env bash
# The metrics upload at the program's exit, against the loopback metrics server (its plain port sends the
# requests on to its TLS port, whose authority the runs trust with --ca-file): the first run, with posting asked
# for on the command line, fetches the remote settings, then posts the metrics with the run's "SessionData" line,
# keeps the settings document in the user folder and leaves the sent lines out of "metrics.txt"; the second,
# answered with a document that switches posting off, fetches it and posts nothing.
# Usage: metrics_upload.sh <quaybridge> <demo folder> <loopback_server>
set -uo pipefail
program=$1
demo=$(cd "$2" && pwd)
server=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid"; rm -rf "$work"' EXIT
. "$here/e2e_common.sh"
# The requests stay on this machine whatever proxy the environment names.
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

mkdir -p "$work/server"
"$server" "$work/server" >"$work/server.txt" 2>&1 &
server_pid=$!
for _ in $(seq 200); do
  [ -f "$work/server/port" ] && break
  sleep 0.05
done
[ -f "$work/server/port" ] || { echo "FAIL: the loopback server did not start: $(cat "$work/server.txt")"; exit 1; }
options="options=postmetrics=1&site=127.0.0.1:$(cat "$work/server/port")"
requests=$work/server/requests.log

# user_file RUN NAME: the file of that name in the run's user data folder.
user_file() { find "$work/$1/data" -name "$2" | head -n 1; }
# user_file_has RUN NAME PATTERN: that file exists and holds a line that matches.
user_file_has() {
  local file
  file=$(user_file "$1" "$2")
  [ -n "$file" ] && grep -q -- "$3" "$file"
}

# The first run: the settings request, then the post with the six fields and this run's session record, whose
# line the log holds beside a clean run's.
headless_env "$work/run1"
posting_log_lines=("${demo_log_lines[@]}" 'PostMetrics\{ .* \}')
run_frames=600 run_scripts=$here run_log_lines=posting_log_lines run_demo 1 metrics_upload_play.txt \
  --ca-file "$work/server/ca.pem" "$options"
expect "$work/report1.json" 16 '"modal_windows":["scripts/quitverify_scene.lua","scripts/pause_scene.lua"' \
  '"text":"Welcome, Cy!"'
if [ "$(wc -l <"$requests" 2>/dev/null)" != 2 ]; then
  fail "run 1: not two requests: $(cat "$requests" 2>/dev/null)"
else
  sed -n 1p "$requests" | grep -q '^GET /servlet/postSettings?game=' || fail "run 1: no settings request first"
  post=$(sed -n 2p "$requests")
  grep -q '^POST /servlet/exitStats game=' <<<"$post" || fail "run 1: no post second: $post"
  grep -q 'game_variant=windows&portalname=&guid=[^&]*&game_data=SessionData%2C' <<<"$post" ||
    fail "run 1: the post does not carry the session record: $post"
fi
user_file_has run1 postsettings.xml '<settings/>' || fail "run 1: no remote settings in the user folder"
metrics=$(user_file run1 metrics.txt)
if [ -z "$metrics" ]; then
  fail "run 1: no metrics file"
elif grep -q '^SessionData,' "$metrics"; then
  fail "run 1: the sent session record is still in the metrics file"
fi
user_file_has run1 logfile.txt "PostMetrics{ game = '.*guid = 'hidden' }" || fail "run 1: the post is not logged"

# The second run: the server switches posting off; the settings are fetched and nothing is posted.
printf '<?xml version="1.0"?>\n<settings><disablepostmetrics until="-1"/></settings>\n' >"$work/server/postsettings.xml"
headless_env "$work/run2"
run_frames=600 run_scripts=$here run_demo 2 metrics_upload_play.txt --ca-file "$work/server/ca.pem" "$options"
if [ "$(wc -l <"$requests")" != 3 ]; then
  fail "run 2: not one more request: $(cat "$requests")"
else
  sed -n 3p "$requests" | grep -q '^GET /servlet/postSettings?game=' || fail "run 2: no settings request"
fi
user_file_has run2 postsettings.xml 'until="-1"' || fail "run 2: the switched-off settings were not kept"
user_file_has run2 metrics.txt '^SessionData,' || fail "run 2: the unsent session record is gone"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "metrics upload end to end: all checks passed"
