#!/usr/bin/env bash
# Measures the program's start-up time under Xvfb. Usage: tests/e2e/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" node tests/e2e/startup.mjs "${1:-build}" "${2:-10}"
