#!/usr/bin/env bash
# Starts the built Standalone on a private Xvfb display and saves a screenshot of its window,
# for a person to look at (not part of the tests). Needs Debian's xvfb, xauth and imagemagick.
#
#   scripts/screenshot-standalone.sh [out.png]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${HALVANE_BUILD_DIR:-build}
standalone="$repo/$build_dir/plugin/Halvane_artefacts/Release/Standalone/Halvane"
out=$(realpath -m "${1:-$repo/$build_dir/standalone.png}")

for tool in Xvfb import; do
  command -v "$tool" > /dev/null || { echo "needs $tool: apt-get install xvfb xauth imagemagick"; exit 1; }
done
[ -x "$standalone" ] || { echo "build the Standalone first: cmake --build $build_dir --target Halvane_Standalone"; exit 1; }

export out standalone
"$repo/tests/support/with-xvfb.sh" bash -c '
  home=$(mktemp -d)
  HOME=$home "$standalone" > "$home/log" 2>&1 &
  app=$!
  sleep 4
  import -window root "$out"
  kill $app 2> /dev/null || true
  wait $app 2> /dev/null || true
  rm -rf "$home"
'
# the screen is larger than the window: keep what is not background
convert "$out" -trim +repage "$out"
echo "saved $out"
