#!/usr/bin/env bash
# Builds QUILLTAG and runs every test.
#   tools/test.sh             release build in build/
#   tools/test.sh --sanitize  AddressSanitizer and UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLTAG_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$dir" "${flags[@]}" -DQUILLTAG_TESTS=ON -DQUILLTAG_WERROR=ON
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
