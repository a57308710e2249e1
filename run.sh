#!/usr/bin/env bash
# Builds the plug-in and renders a WAV file through the built VST3, hosted as a DAW hosts it.
#
#   ./run.sh [in.wav] [out.wav] [program name]
#
# Without an input file, a few generated drum hits go in. The output (32-bit float WAV, with
# the reverb's tail after the input) defaults to halvane-out.wav in the current folder; the
# program defaults to the plug-in's first.
set -euo pipefail
here=$(pwd)
repo=$(cd "$(dirname "$0")" && pwd)

cd "$repo"
source scripts/install-deps.sh
halvane_install_packages

build_dir=${HALVANE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target Halvane_VST3 halvane_render

vst3="$repo/$build_dir/plugin/Halvane_artefacts/Release/VST3/Halvane.vst3"
render="$repo/$build_dir/host/halvane_render"

cd "$here"
input=${1:--}
output=${2:-halvane-out.wav}
program=${3:-}
echo "Rendering through $vst3"
"$render" "$vst3" "$input" "$output" "$program"
