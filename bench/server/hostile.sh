#!/bin/sh
# The publishing server under hostile LAN clients: 2,000 idle connections and 50 clients sending
# one byte every 10 s are held open while normal GET / requests go over HTTP/1.1 and h2c (curl)
# and `save` runs in the serving process. Reports each request's time, the save's answer and
# when the server closed the slow and the idle clients.
# Usage: bench/server/hostile.sh [build folder] [hostile.py options]
#   (a Release build with -DLUMTRA_BENCH=ON; run it in a network namespace of its own, e.g.
#   unshare -n sh -c 'ip link set lo up && ulimit -n 20000 && bench/server/hostile.sh build')
# hostile.py options: --server-ulimit="-Sn 128" starts the server under that limit;
# --server-options="--keep-descriptor-limit --cap 100000" runs it as it was: no raise, no cap.
set -eu

here=$(dirname "$0")
build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
server="$build/bench/server/bench_server_hostile"
[ -x "$server" ] || { echo "no $server: build the target bench_server_hostile" >&2; exit 1; }
# The clients themselves hold over 2,000 sockets.
ulimit -Sn "$(ulimit -Hn)"
exec python3 "$here/hostile.py" "$server" "$@"
