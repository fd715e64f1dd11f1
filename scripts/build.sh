#!/usr/bin/env bash
# Builds the page and the release program into build/. Fast when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ -f ui/package.json ]; then
  scripts/build-ui.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMTRA_BENCH=ON >/dev/null
cmake --build build
