#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/install-deps.sh
halvane_install_packages

build_dir=${HALVANE_BUILD_DIR:-build}
jobs=$(nproc)

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

# The engine's test programs again under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build of their own without JUCE (quick to build): a memory fault in the engine fails the run.
sanitized_dir="${build_dir}-asan-engine"
cmake -S . -B "$sanitized_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_SANITIZE_ADDRESS=ON -DHALVANE_BUILD_PLUGIN=OFF
cmake --build "$sanitized_dir" -j "$jobs"
ctest --test-dir "$sanitized_dir" --output-on-failure -j "$jobs"
