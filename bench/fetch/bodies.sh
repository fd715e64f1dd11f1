#!/bin/sh
# Peak resident memory of lumtra-invoke against hostile loopback servers: `download` of a 1 GiB
# body and of an endless one (and, when asked, of a dripping one: how long until it ends), and
# `vods_connectivity` over 8 sites whose scripts never end.
# Usage: bench/fetch/bodies.sh [build folder] [bodies.py options]
#   (run it in a network namespace of its own, e.g.
#   unshare -n sh -c 'ip link set lo up && bench/fetch/bodies.sh build')
# bodies.py options: --large-mib N, --seconds S (how long an endless case may run), --sites N,
# --memory-limit-mib N (address-space limit that stops a program without bounds), --drip S (also
# download a body of one byte every 0.9 s, stopped after S s if it has not ended).
set -eu

here=$(dirname "$0")
build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
invoke="$build/tools/lumtra-invoke/lumtra-invoke"
[ -x "$invoke" ] || { echo "no $invoke: build the target lumtra-invoke" >&2; exit 1; }
exec python3 "$here/bodies.py" "$invoke" "$@"
