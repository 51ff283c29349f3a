#!/usr/bin/env bash
# A checkout that cannot be written builds the demo's asset tree: a read-only copy of the checkout is configured
# into a build folder of its own and its demo targets are built (with the tools of this build, so nothing of the
# engine is compiled again). The built tree holds the demo's text files and the pictures, sounds, movies, fonts
# and model the build made; the copy is left as it was.
# Usage: read_only_checkout.sh <checkout> <cmake> <bin folder of this build>
set -uo pipefail
checkout=$(cd "$1" && pwd)
cmake=$2
tools=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# The checkout's files as a fresh clone has them: no build folders, no repository.
mkdir "$work/src"
tar -C "$checkout" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
find "$work/src" -printf '%p %s %T@\n' | sort >"$work/before.txt"
chmod -R a-w "$work/src"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! "$cmake" -S "$work/src" -B "$work/build" -G Ninja -DENGINE_TESTS=OFF -DDEMO_TOOLS_DIR="$tools" \
  >"$work/configure.txt" 2>&1; then
  fail "configuring failed: $(tail -n 20 "$work/configure.txt")"
elif ! "$cmake" --build "$work/build" --target demo_tree demo_assets demo_fonts demo_model >"$work/build.txt" 2>&1; then
  fail "building the demo failed: $(tail -n 20 "$work/build.txt")"
else
  tree=$work/build/demo/assets
  for file in settings.xml scripts/mainloop.lua scenes/cursor/cursor.sxm images/room1.png sounds/click.ogg \
    audio/sfx/dialogs/hello.ogg movies/intro.ogv fonts/default.mvec models/hero.q3d; do
    [ -s "$tree/$file" ] || fail "the built tree has no $file"
  done
  [ -f "$work/build/demo/play/1-new-game.txt" ] || fail "the built demo folder has no play scripts"
  [ "$(readlink -f "$work/build/bin/assets")" = "$(readlink -f "$tree")" ] ||
    fail "the program's assets are not the built tree: $(readlink -f "$work/build/bin/assets")"
fi
find "$work/src" -printf '%p %s %T@\n' | sort | diff "$work/before.txt" - >"$work/diff.txt" || fail "the checkout changed: $(cat "$work/diff.txt")"

[ $failures -eq 0 ] && echo "read-only checkout: ok"
exit $((failures > 0))
