#!/usr/bin/env bash
# Times the Gaussian blur effect at 1280x720 and 1920x1080 (sizes 2, 8, 20,
# 60, the bare draw and one Gamma pass) against FFmpeg's gblur in the same
# run, in milliseconds per frame with ratios; then the fast blur and the blur
# pyramid against the Gaussian blur effect at the same radius. At 1280x720
# also the glow, the neon (quality 0 and 3) and the radial blur (quality 10
# and 100) against the Gaussian blur of size 20, and the face touch (81 and
# 841 taps: first frame with its compile, then per frame) and face beauty
# against the Gaussian blur of about the same reach.
#   bench/effect-blur.sh [frames]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_effect_blur bench_effect_fast_blur
build/bench/bench_effect_blur "$@"
build/bench/bench_effect_fast_blur "$@"
