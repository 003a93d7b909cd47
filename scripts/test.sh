#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan      ThreadSanitizer build in build-tsan/: without ctest arguments only
#                               the thread tests (suites named *Tsan* or *RenderThread*, label
#                               Threads) are built and run; with them, every test is built
# Extra arguments after the mode are passed to ctest (for example -L Base).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=normal
case "${1:-}" in
  --sanitize) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
esac

scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
ctest_args=()
targets=()
case "$mode" in
  normal) dir=build ;;
  asan)
    dir=build-asan
    cmake_args+=(-DORVANTA_SANITIZE=ON)
    # The GL driver is loaded with dlopen; its dynamic TLS confuses the leak
    # checker's scan (see tests/Composition/SanitizerOptions.cpp).
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:${LSAN_OPTIONS:-}"
    ;;
  tsan)
    dir=build-tsan
    cmake_args+=(-DORVANTA_TSAN=ON)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
    # Without ctest arguments the thread tests run; with them, they choose.
    if [ $# -eq 0 ]; then targets+=(--target test_Threads); ctest_args+=(-L Threads); fi
    ;;
esac

cmake -S . -B "$dir" "${cmake_args[@]}"
cmake --build "$dir" -j "$jobs" "${targets[@]}"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}" "$@"
