#!/usr/bin/env bash
# Times the face touch (81 and 841 taps) and the bilateral blur (sizes 9, 29
# and 63) at 1280x720 on an all-skin picture: the first frame with its
# compile and the frames after it, beside the previous shaders (kept in
# tests/Effects/PreviousBilateralShaders.h), with the largest channel
# difference of the two outputs.
#   bench/effect-face-touch.sh [frames] [previous]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_effect_face_touch
build/bench/bench_effect_face_touch "$@"
