#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as root) and runs every test:
# the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, the page's tests, and the
# end-to-end tests of the real window. Exits non-zero when any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

scripts/build.sh || { echo "release build failed"; exit 1; }

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMTRA_SANITIZE=ON >/dev/null &&
  cmake --build build-asan || { echo "sanitizer build failed"; exit 1; }
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 300) || failed+=("C++ tests")

if [ -f ui/package.json ]; then
  (cd ui && npx vitest run) || failed+=("page tests")
fi
if [ -x tests/e2e/run.sh ]; then
  tests/e2e/run.sh || failed+=("end-to-end tests")
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
