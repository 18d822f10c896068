#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tools/fuzz.sh            about a minute per target
#   tools/fuzz.sh 3600       an hour per target
# Fails on any crash, sanitizer report, leak or time-out. New inputs that
# reach new code are kept in build-fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

missing=()
command -v clang++ >/dev/null 2>&1 || missing+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
. tools/apt-need.sh
apt_need "${missing[@]}"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQUILLTAG_FUZZ=ON -DQUILLTAG_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_command_tail fuzz_line_clean fuzz_list_reader fuzz_whole_run fuzz_zip_archive fuzz_fidoconfig fuzz_crashmail fuzz_maximus

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
shared=../shared/data/na
for target in command_tail line_clean list_reader whole_run zip_archive fidoconfig crashmail maximus; do
  # Absolute paths: the targets that need files work in a folder of their own.
  corpus="$PWD/build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  seeds=("$PWD/fuzz/seeds/$target")
  # The published lists seed the target that reads lists.
  if [ -d "$shared" ] && [ "$target" = list_reader ]; then seeds+=("$(cd "$shared" && pwd)"); fi
  echo "fuzz: $target for ${seconds}s"
  "$PWD/build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 40
done
