#!/usr/bin/env bash
# Installs what is missing, makes two clips with sound, a music file and a
# green-screen clip with the ffmpeg command, builds the edit example and
# writes the edit, with the example packages of examples/packages (a track
# animation, a filter, a video effect, an overlay animation and the
# cross-fade between the clips), the green-screen clip keyed over the clips
# and a title that fades in (a text animation package) and a caption in a
# text bubble package.
#   scripts/edit-example.sh [output file]
# Default: out/edit-example.mp4.
set -euo pipefail
cd "$(dirname "$0")/.."

output="${1:-out/edit-example.mp4}"

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target edit_example

media="$(mktemp -d)"
trap 'rm -rf "$media"' EXIT
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=320x240:rate=30:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -ac 2 "$media/first.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "smptebars=size=320x240:rate=30:duration=2" \
  -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=2" \
  -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -ac 2 "$media/second.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=220:sample_rate=44100:duration=4" \
  -ac 2 -c:a pcm_s16le "$media/music.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "color=c=0x00FF00:size=320x240:rate=30:duration=4" \
  -vf "drawbox=x=200:y=20:w=100:h=80:color=0xFFD020@1:t=fill" \
  -pix_fmt yuv420p -c:v libx264 -preset ultrafast "$media/screen.mp4"

font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')

mkdir -p "$(dirname "$output")"
echo "Writing the edit into $output"
build/examples/edit_example "$media/first.mp4" "$media/second.mp4" "$media/music.wav" "$output" \
  examples/packages "$media/screen.mp4" "$font"
