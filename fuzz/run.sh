#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) in
# build-fuzz/ and runs each for a bounded time and number of runs, starting
# from fuzz/seeds/<target>/ and the inputs kept under tests/data/fuzz/.
#   fuzz/run.sh [-t seconds] [-n runs] [target ...]
# Defaults: 60 s and at most 100000000 runs per target, every target.
# A crash, sanitizer report, leak or hang ends the run with its input in
# build-fuzz/artifacts/<target>/ and a non-zero status; keep such an input
# under tests/data/fuzz/<target>/ so that test_Fuzz replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=100000000
while getopts "t:n:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    n) runs="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(config_folder data_file edit_document mask_shape packed_file replace_json)
fi

dir=build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANTA_FUZZ=ON -DORVANTA_SANITIZE=ON -DORVANTA_BUILD_TESTS=OFF
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
# The GL driver's own leaks are not the engine's.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:${LSAN_OPTIONS:-}"
status=0
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts" "tests/data/fuzz/$target"
  echo "== fuzz_$target: at most $seconds s, $runs runs"
  if ! "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="$runs" -timeout=20 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "fuzz/seeds/$target" "tests/data/fuzz/$target" 2> "$dir/fuzz-$target.log"; then
    status=1
    tail -n 60 "$dir/fuzz-$target.log"
    echo "fuzz_$target failed; its input is in $artifacts"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$dir/fuzz-$target.log" || true
done
exit $status
