#!/usr/bin/env bash
# Times the text builder's glyph atlas per character against FreeType's own
# benchmark (ftbench from freetype2-demos, installed here for the bench only).
#   bench/text-atlas.sh [font file]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if ! dpkg-query -W -f='${Status}' freetype2-demos 2>/dev/null | grep -q 'install ok installed'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends freetype2-demos || {
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends freetype2-demos
  }
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target bench_text_atlas
build/bench/bench_text_atlas "$@"
