#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as root), builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if [ ! -x build/src/lumtra-feeder ]; then
  echo "built; the program itself is not part of this build"
  exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running the program under Xvfb"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/src/lumtra-feeder "$@"
fi
exec build/src/lumtra-feeder "$@"
