#!/usr/bin/env bash
# Renders the example templates at 1280x720 and 1920x1080 and prints frames
# per second, peak memory, the share of drawing, read-back and encoding, and
# the ratio to ffmpeg encoding the same frames alone.
#   bench/template-render.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_template_render
examples/templates/make-assets.sh
build/bench/bench_template_render examples/templates
