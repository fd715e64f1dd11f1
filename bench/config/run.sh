#!/usr/bin/env bash
# The whole configuration loading path on a generated 5.8 MB configuration (20,000 sites, 2,000
# live sources with channels, "#" comment lines), then on malformed texts of 5 and 80 MB (also
# under an address-space limit): `lumtra-invoke parse_lumtra` as a process, wall time, CPU time,
# page faults and peak resident memory (medians of ROUNDS runs; on a busy machine CPU time and
# faults vary less than wall time), beside the reader alone
# (bench_config) and, when node can load the `json5` package (JSON5_DIR, a folder holding its
# node_modules), the reference JSON5 parser reading the same text.
# Usage: [ROUNDS=n] [JSON5_DIR=folder] bench/config/run.sh [build folder]
#        (a Release build configured with -DLUMTRA_BENCH=ON)
set -eu

build=${1:-$(dirname "$0")/../../build}
invoke="$build/tools/lumtra-invoke/lumtra-invoke"
bench="$build/bench/config/bench_config"
rounds=${ROUNDS:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fixture="$work/config.json"
"$bench" --write-fixture "$fixture"
echo "fixture: $(wc -c < "$fixture") bytes"

# Median of the rounds' figures, one number a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs `lumtra-invoke parse_lumtra` on FILE ROUNDS times; checks a line of the answer matches
# PATTERN and prints the medians under LABEL.
measure() {
  local label=$1 file=$2 pattern=$3 i=0
  : > "$work/wall"
  : > "$work/cpu"
  : > "$work/faults"
  : > "$work/rss"
  while [ "$i" -lt "$rounds" ]; do
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S %R %M" -o "$work/time" "$invoke" parse_lumtra \
      "{\"uri\":\"$file\"}" > "$work/answer" || true
    end=$EPOCHREALTIME
    # time(1) puts a line about a non-zero exit status before its figures.
    read -r user sys faults rss < <(tail -n 1 "$work/time")
    # Wall time in milliseconds, from the shell (time(1) counts only hundredths of a second).
    echo "$start $end" | awk '{ printf "%.1f\n", ($2 - $1) * 1000 }' >> "$work/wall"
    echo "$user $sys" | awk '{ print $1 + $2 }' >> "$work/cpu"
    echo "$faults" >> "$work/faults"
    echo "$rss" >> "$work/rss"
    i=$((i + 1))
  done
  echo "$label (median of $rounds):" \
    "$(median < "$work/wall") ms wall, $(median < "$work/cpu") s CPU," \
    "$(median < "$work/faults") page faults, $(median < "$work/rss") KB peak RSS"
  grep -q -- "$pattern" "$work/answer" ||
    { echo "$label: unexpected answer: $(head -c 200 "$work/answer")"; failed=1; }
}

failed=0
measure "lumtra-invoke parse_lumtra, whole process" "$fixture" '^{"ok":'

# Malformed text must fail with the parser's message, in memory of the order of the text's size.
for mb in 5 80; do
  malformed="$work/malformed-$mb.json"
  { printf '{"sites":['; head -c $((mb * 1000000)) /dev/zero | tr '\0' ','; printf ']}'; } \
    > "$malformed"
  measure "malformed $mb MB {\"sites\":[,,,...]}" "$malformed" \
    '^{"err":".*解析失败, 不是有效的 json/json5 文件'
  # Peak RSS misses room reserved and never touched; an address-space limit does not.
  limit_kb=$(((128 + 8 * mb) * 1024))
  answer=$( (ulimit -v "$limit_kb"; "$invoke" parse_lumtra "{\"uri\":\"$malformed\"}") | tail -n 1)
  echo "malformed $mb MB under a $((limit_kb / 1024)) MB address-space limit: $answer"
  echo "$answer" | grep -q -- '解析失败, 不是有效的 json/json5 文件' || failed=1
  rm -f "$malformed"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

"$bench" --benchmark_filter=ParseSourceJson5Path --benchmark_min_time=1 2>/dev/null |
  grep ParseSourceJson5Path | awk '{ print "parse_source alone (in process): " $2 " " $3 ", " $NF }'

json5_dir=${JSON5_DIR:-}
if command -v node > /dev/null && [ -n "$json5_dir" ] && [ -d "$json5_dir/node_modules/json5" ]; then
  : > "$work/node"
  i=0
  while [ "$i" -lt "$rounds" ]; do
    NODE_PATH="$json5_dir/node_modules" node -e '
      const text = require("fs").readFileSync(process.argv[1], "utf8")
        .replace(/^#.*/, "").replace(/\n#.*/g, "");
      const start = process.hrtime.bigint();
      require("json5").parse(text);
      console.log(Number(process.hrtime.bigint() - start) / 1e9);' "$fixture" >> "$work/node"
    i=$((i + 1))
  done
  echo "reference json5 package, parse alone: $(median < "$work/node") s (median of $rounds)"
else
  echo "reference json5 package: not measured (set JSON5_DIR to a folder with node_modules/json5)"
fi
exit "$failed"
