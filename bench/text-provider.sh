#!/usr/bin/env bash
# Times a template text layer's provider (frame read and draw, dirty and
# clean) against FFmpeg's drawtext filter drawing the same text, then the
# precise text back end against the base provider (100 characters, about
# 1920 x 200 pixels).
#   bench/text-provider.sh [frames]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_text_provider
build/bench/bench_text_provider "$@"
