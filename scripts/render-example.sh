#!/usr/bin/env bash
# Installs what is missing, builds, and renders an example template.
#   scripts/render-example.sh [template folder] [output file]
# Defaults: examples/templates/basic and out/example.mp4.
set -euo pipefail
cd "$(dirname "$0")/.."

template="${1:-examples/templates/basic}"
output="${2:-out/example.mp4}"

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target render_template

# The example templates' media are made with the ffmpeg command.
case "$(realpath "$template")" in
  "$(realpath examples/templates)"/*) examples/templates/make-assets.sh ;;
esac

mkdir -p "$(dirname "$output")"
echo "Rendering $template into $output"
# A template with a photos/ folder is a dynamic one: the photos fill it.
files=()
if [ -d "$template/photos" ]; then
  files=(--files)
  while IFS= read -r photo; do files+=("$photo"); done < <(find "$template/photos" -maxdepth 1 -type f | sort)
fi
build/examples/render_template "$template" "$output" --software "${files[@]}"
