#!/usr/bin/env bash
# Builds the fuzz targets (clang 16, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for SECONDS seconds (default 60), one after the other. Corpora grow in
# BUILD/corpus/TARGET/, seeded from fuzz/seeds/ and the conformance data in tests/data/; logs go
# to BUILD/fuzz-logs/. An input that fails leaves a file in BUILD/crashes/ and makes the script
# exit non-zero. BUILD is build-fuzz, or $LUMTRA_FUZZ_BUILD.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${LUMTRA_FUZZ_BUILD:-build-fuzz}
scripts/install-deps.sh
targets=(fuzz_json fuzz_config fuzz_url fuzz_hls fuzz_query fuzz_decode fuzz_commands)

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DLUMTRA_FUZZ=ON >/dev/null && cmake --build "$build" --target fuzz_all >/dev/null ||
  { echo "fuzz build failed"; exit 1; }

# URL seeds: "BASE\nINPUT", or the input alone, for every case of the URL data.
mkdir -p "$build/seeds/url" "$build/crashes" "$build/fuzz-logs"
python3 - "$build/seeds/url" <<'PY'
import json, pathlib, sys
out = pathlib.Path(sys.argv[1])
cases = json.load(open("tests/data/url/urltestdata.json", encoding="utf-8"))
texts = [c["input"] if c.get("base") is None else c["base"] + "\n" + c["input"]
         for c in cases if isinstance(c, dict)]
texts += ["http://" + c["input"] + "/"
          for c in json.load(open("tests/data/url/toascii.json", encoding="utf-8"))
          if isinstance(c, dict)]
for i, text in enumerate(texts):
    (out / f"case-{i}").write_bytes(text.encode("utf-8", "surrogatepass"))
PY

seeds_of() {
  local name=${1#fuzz_}
  if [ -d "fuzz/seeds/$name" ]; then echo "fuzz/seeds/$name"; fi
  case $name in
    json | config) echo tests/data/json5 ;;
    url) echo "$build/seeds/url" ;;
  esac
}

failed=()
printf '%-14s %10s %8s %6s %7s %s\n' target runs exec/s cov ft corpus
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzz-logs/$target.log"
  # stdout is closed: the configuration reader prints a diagnostic line for each refused text.
  dict=fuzz/${target#fuzz_}.dict
  [ "$target" = fuzz_json ] && dict=fuzz/config.dict
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
    $([ -f "$dict" ] && echo "-dict=$dict") \
    "$corpus" $(seeds_of "$target") >"$log" 2>&1 || failed+=("$target")
  done_line=$(grep -a 'DONE ' "$log" | tail -1)
  runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$done_line")
  speed=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' <<<"$done_line")
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corp=$(sed -n 's/.*corp: \([^ ]*\).*/\1/p' <<<"$done_line")
  printf '%-14s %10s %8s %6s %7s %s\n' "$target" "${runs:--}" "${speed:--}" "${cov:--}" \
    "${ft:--}" "${corp:--}"
done

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]} (see $build/fuzz-logs/ and $build/crashes/)"
  exit 1
fi
