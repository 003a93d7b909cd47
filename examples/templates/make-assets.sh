#!/usr/bin/env bash
# Makes the media of the example templates with the ffmpeg command.
#   examples/templates/make-assets.sh [templates folder]
# Files that exist already are kept.
set -euo pipefail
root="${1:-$(dirname "$0")}"

make() {
  local out="$1"; shift
  if [ ! -s "$out" ]; then
    mkdir -p "$(dirname "$out")"
    ffmpeg -nostdin -v error -y "$@" "$out"
  fi
}

# basic: an image, a short video and music.
make "$root/basic/assets/picture.png" -f lavfi -i "testsrc=size=96x72:rate=1" -frames:v 1
make "$root/basic/assets/clip.mp4" -f lavfi -i "testsrc2=size=128x72:rate=25:duration=2" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p
make "$root/basic/music.aac" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -c:a aac -b:a 64k

# still: an opaque image and a half-transparent one.
make "$root/still/assets/opaque.png" -f lavfi -i "testsrc=size=64x48:rate=1" -frames:v 1
make "$root/still/assets/glass.png" -f lavfi -i "color=c=0xFF8000@0.5:size=48x32:rate=1,format=rgba" -frames:v 1

# effects: a picture to blur, colour bars for gamma, a half-transparent disc
# and a green-screen clip for the chroma key.
make "$root/effects/assets/picture.png" -f lavfi -i "testsrc2=size=320x180:rate=1" -frames:v 1
make "$root/effects/assets/bars.png" -f lavfi -i "smptebars=size=128x72:rate=1" -frames:v 1
make "$root/effects/assets/glass.png" -f lavfi \
  -i "color=c=0xFF8000@0.5:size=64x64:rate=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(hypot(X-32,Y-32),24),128,0)'" \
  -frames:v 1
make "$root/effects/assets/greenscreen.mp4" -f lavfi -i "color=c=0x00C000:size=128x72:rate=25:duration=2" \
  -f lavfi -i "testsrc=size=40x40:rate=25" \
  -filter_complex "[0][1]overlay=x='8+72*t/2':y=16:shortest=1" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p

# box: a picture that folds into a box above its floor reflection.
make "$root/box/assets/picture.png" -f lavfi -i "testsrc2=size=192x192:rate=1" -frames:v 1
make "$root/box/assets/backdrop.png" -f lavfi -i "gradients=size=320x240:c0=0x202840:c1=0x586078:rate=1" -frames:v 1

# transitions: a clip, a picture (and a solid) of one size, shot by shot.
make "$root/transitions/assets/clip.mp4" -f lavfi -i "testsrc2=size=320x180:rate=25:duration=3" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p
make "$root/transitions/assets/picture.png" -f lavfi -i "testsrc=size=320x180:rate=1" -frames:v 1

# dynamic: a placeholder and the host's photos that fill the template.
make "$root/dynamic/assets/placeholder.png" -f lavfi -i "color=c=0x808080:size=160x90:rate=1" -frames:v 1
make "$root/dynamic/photos/1.png" -f lavfi -i "testsrc2=size=240x180:rate=1" -frames:v 1
make "$root/dynamic/photos/2.png" -f lavfi -i "smptebars=size=180x240:rate=1" -frames:v 1
make "$root/dynamic/photos/3.png" -f lavfi -i "mandelbrot=size=200x200:rate=1" -frames:v 1
make "$root/dynamic/photos/4.png" -f lavfi -i "testsrc=size=320x120:rate=1" -frames:v 1
