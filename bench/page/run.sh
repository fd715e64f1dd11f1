#!/usr/bin/env bash
# The page at scale in the real window: a 10,000-line playlist, configurations of 5,000 and 20,000
# sites, page-to-native round trips, each figure beside the native command alone where one applies.
# Starts the program under Xvfb and its fixtures on loopback port numbers the system picks; run it
# in a network namespace of its own when other programs share the machine:
#   unshare -n sh -c 'ip link set lo up && bench/page/run.sh [BUILD_DIR]'
# BUILD_DIR defaults to build/ (a Release build from scripts/build.sh). PROGRAM=path measures
# another build of the program; BENCH_LIMIT_S (default 120) caps each figure; BENCH_ONLY picks
# parts: roundtrip,playlist,c5000,c20000.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
program=${PROGRAM:-$build/src/lumtra-feeder}
invoke=$build/tools/lumtra-invoke/lumtra-invoke
for file in "$program" "$invoke"; do
  [ -x "$file" ] || { echo "missing $file: build it first with scripts/build.sh" >&2; exit 1; }
done
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  node bench/page/bench.mjs "$program" "$invoke"
