#!/usr/bin/env bash
# End-to-end tests of the real program under Xvfb, driven through WebKitWebDriver.
# Usage: tests/e2e/run.sh [BUILD_DIR]   (default build/; the screenshot goes to BUILD_DIR/e2e/)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
if [ ! -x "$build/src/lumtra-feeder" ]; then
  echo "no program at $build/src/lumtra-feeder: build it first with scripts/build.sh"
  echo "0 passed, 1 failed"
  exit 1
fi
mkdir -p "$build/e2e"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" node tests/e2e/e2e.mjs "$build" "$build/e2e"
