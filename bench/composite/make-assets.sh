#!/usr/bin/env bash
# Makes the three-layer composition of the speed benchmark at one size:
#   bench/composite/make-assets.sh <folder> <width> <height>
# <folder>/template   the engine's template: a 10 s H.264 background video,
#                     a half-size PNG at 80 % opacity moving across, a second
#                     full-frame video in multiply mode, music; 250 frames at
#                     25 fps
# <folder>/frei0r.mlt the same composition for melt (composite + frei0r.multiply)
# Media are made with the ffmpeg command; files that exist are kept.
set -euo pipefail
dir="$1"
W="$2"
H="$3"
mkdir -p "$dir"
# melt reads the media paths of its project relative to the project file:
# they are written absolute.
dir="$(cd "$dir" && pwd)"
T="$dir/template"
mkdir -p "$T/assets" "$T/datas"

make() {
  local out="$1"; shift
  if [ ! -s "$out" ]; then
    ffmpeg -nostdin -v error -y "$@" "$out"
  fi
}

make "$T/assets/background.mp4" -f lavfi -i "testsrc2=size=${W}x${H}:rate=25:duration=10" \
  -c:v libx264 -preset veryfast -crf 20 -g 50 -pix_fmt yuv420p
make "$T/assets/overlay.mp4" -f lavfi -i "gradients=size=${W}x${H}:rate=25:duration=10:speed=0.02:n=3" \
  -c:v libx264 -preset veryfast -crf 20 -g 50 -pix_fmt yuv420p
PW=$((W / 2))
PH=$((H / 2))
make "$T/assets/logo.png" -f lavfi -i "testsrc=size=${PW}x${PH}:rate=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*clip(1.4-1.4*hypot(X-W/2,Y-H/2)/hypot(W/2,H/2),0,1)'" \
  -frames:v 1
make "$T/music.aac" -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=10" -ac 2 -c:a aac -b:a 128k

FRAMES=250
# The PNG's centre moves from (W/4, H/2) to (3W/4, H/2); melt gets its
# top-left corner.
{
  echo "["
  for ((f = 0; f < FRAMES; f++)); do
    x=$(awk -v f=$f -v w=$W -v n=$FRAMES 'BEGIN { printf "%.4f", w / 4 + (w / 2) * f / (n - 1) }')
    sep=","
    if [ $f -eq $((FRAMES - 1)) ]; then sep=""; fi
    echo "  {\"a\": [$((PW / 2)), $((PH / 2)), 0], \"p\": [$x, $((H / 2)), 0], \"t\": 0.8}$sep"
  done
  echo "]"
} > "$T/datas/logo.json"

cat > "$T/config.json" <<JSON
{
  "version": "2.0.0",
  "type": 1,
  "fps": 25,
  "main": "Main",
  "assets": [
    {"type": 1, "key": "background", "name": "background.mp4"},
    {"type": 1, "key": "logo", "name": "logo.png"},
    {"type": 1, "key": "overlay", "name": "overlay.mp4"}
  ],
  "comps": [
    {"name": "Main", "size": [$W, $H], "duration": $FRAMES, "layers": [
      {"type": 1, "uuid": "background", "source": "background", "range": [0, $FRAMES],
       "transform": {"a": [$((W / 2)), $((H / 2)), 0], "p": [$((W / 2)), $((H / 2)), 0]}},
      {"type": 1, "uuid": "logo", "source": "logo", "range": [0, $FRAMES], "transform": "logo.json"},
      {"type": 1, "uuid": "overlay", "source": "overlay", "range": [0, $FRAMES], "blend": 3,
       "transform": {"a": [$((W / 2)), $((H / 2)), 0], "p": [$((W / 2)), $((H / 2)), 0]}}
    ]}
  ]
}
JSON

# melt: the same tracks, the PNG placed by a keyframed rectangle.
x0=$((W / 4 - PW / 2))
x1=$((3 * W / 4 - PW / 2))
y0=$((H / 2 - PH / 2))
mlt() {
  local out="$1" logo="$2" multiply="$3"
  cat > "$out" <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <profile width="$W" height="$H" frame_rate_num="25" frame_rate_den="1" progressive="1"
           sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="$W" display_aspect_den="$H"
           colorspace="709"/>
  <producer id="background" in="0" out="$((FRAMES - 1))"><property name="resource">$T/assets/background.mp4</property></producer>
  <producer id="logo" in="0" out="$((FRAMES - 1))"><property name="resource">$T/assets/logo.png</property>
    <property name="length">$FRAMES</property><property name="ttl">$FRAMES</property></producer>
  <producer id="overlay" in="0" out="$((FRAMES - 1))"><property name="resource">$T/assets/overlay.mp4</property></producer>
  <producer id="music" in="0" out="$((FRAMES - 1))"><property name="resource">$T/music.aac</property></producer>
  <tractor id="main" in="0" out="$((FRAMES - 1))">
    <multitrack>
      <track producer="background"/>
      <track producer="logo"/>
      <track producer="overlay"/>
      <track producer="music" hide="video"/>
    </multitrack>
$logo
$multiply
    <transition mlt_service="mix" a_track="0" b_track="3" always_active="1" sum="1"/>
  </tractor>
</mlt>
XML
}
mlt "$dir/frei0r.mlt" \
  "    <transition mlt_service=\"composite\" a_track=\"0\" b_track=\"1\" geometry=\"0=$x0/$y0:${PW}x${PH}:80;$((FRAMES - 1))=$x1/$y0:${PW}x${PH}:80\" distort=\"1\" fill=\"0\" always_active=\"1\"/>" \
  "    <transition mlt_service=\"frei0r.multiply\" a_track=\"0\" b_track=\"2\" always_active=\"1\"/>"
