#!/usr/bin/env bash
# The three-layer composition benchmark: the engine against melt and against
# ffmpeg encoding the same frames alone, at 1280x720 and 1920x1080, on all
# CPUs and on CPUs 0 and 1.
#   bench/composite/run.sh [runs] [work folder]     (default 5, build/composite)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-5}"
work="${2:-build/composite}"
bench/composite/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 4 --target bench_composite
for size in 1280x720 1920x1080; do
  bench/composite/make-assets.sh "$work/$size" "${size%x*}" "${size#*x}"
done
echo "load: $(uptime)"
for size in 1280x720 1920x1080; do
  build/bench/bench_composite "$work/$size" "$runs"
  taskset -c 0,1 build/bench/bench_composite "$work/$size" "$runs"
done
echo "load: $(uptime)"
