#!/bin/sh
# The publishing server's memory and room under clients that send endless body framing, hold
# every place at the cap, or leave 100 HTTP/2 answers per connection unread; the memory three
# ways of holding the cap from one address raise (--parts=held --cap=2048 --publish=16777216);
# and how long a dripped HTTP/2 preface keeps its connection. Reports the server's VmRSS/VmHWM and the normal
# requests answered from another loopback address meanwhile.
# Usage: bench/server/room.sh [build folder] [room.py options]
#   (a Release build with -DLUMTRA_BENCH=ON; run it in a network namespace of its own, e.g.
#   unshare -n sh -c 'ip link set lo up && ulimit -n 20000 && bench/server/room.sh build')
# room.py options: --parts=bodies,room,streams,preface,held --cap=64 --connections=200 ...;
# --attach=PID [--port=8090] floods the running program PID instead (bodies or held only).
set -eu

here=$(dirname "$0")
build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
server="$build/bench/server/bench_server_hostile"
[ -x "$server" ] || { echo "no $server: build the target bench_server_hostile" >&2; exit 1; }
ulimit -Sn "$(ulimit -Hn)"
exec python3 "$here/room.py" "$server" "$@"
