#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as root) and runs every test:
# the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (built with g++ 12, and with
# clang 16), a few seconds of every fuzz target, the page's tests, and the end-to-end tests of the
# real window. Exits non-zero when any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

scripts/build.sh || { echo "release build failed"; exit 1; }

# The tests listen on loopback, the program on its publishing port: where the system allows, they
# run in a network namespace of their own, so a program already running here cannot collide with
# them and nothing they send can leave the machine.
in_own_network() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
  else
    "$@"
  fi
}

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMTRA_SANITIZE=ON >/dev/null &&
  cmake --build build-asan || { echo "sanitizer build failed"; exit 1; }
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && in_own_network ctest --output-on-failure -j "$jobs" --timeout 300) ||
  failed+=("C++ tests")

# clang 16: one build of the whole tree with the sanitizers and the fuzzing instrumentation runs
# the C++ tests again and every fuzz target for a few seconds.
if cmake -S . -B build-clang -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DLUMTRA_FUZZ=ON >/dev/null && cmake --build build-clang; then
  (cd build-clang && in_own_network ctest --output-on-failure -j "$jobs" --timeout 300) ||
    failed+=("C++ tests (clang)")
  LUMTRA_FUZZ_BUILD=build-clang scripts/fuzz.sh 5 || failed+=("fuzz targets")
else
  failed+=("clang build")
fi

if [ -f ui/package.json ]; then
  (cd ui && npx vitest run) || failed+=("page tests")
fi
if [ -x tests/e2e/run.sh ]; then
  in_own_network tests/e2e/run.sh || failed+=("end-to-end tests")
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
