#!/usr/bin/env bash
# Exports a 10 s 1280x720 edit of three clips and a sound track from a Java
# host, in process and in a child process, and prints frames per second,
# render versus encode time, and the ratio to ffmpeg's x264 encoding 10 s of
# 1280x720 frames alone. The child export runs after a preview frame drawn
# in the host, as an application's does.
#   bench/edit-export.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
build=$(realpath "$build")
ninja -C "$build" -j3 OrvantaCore orvanta-edit-export qkedit export_example

work=$(mktemp -d /tmp/orvanta-edit-export.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=10
size=1280x720
for i in 1 2 3; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=$seconds" \
    -vf "hue=h=$((i * 90))" -c:v libx264 -pix_fmt yuv420p "$work/clip$i.mp4"
done
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" -ac 2 \
  "$work/tone.wav"

classpath="$build/Jni/qkedit.jar:$build/examples/export_example.jar"
run() {  # mode output
  local mode=$1 output=$2
  timeout 600 java -Dorvanta.library="$build/libOrvantaCore.so" -cp "$classpath" \
    com.morvane.qkedit.example.ExportExample "$mode" "$output" "$seconds" 1280 720 "$work/tone.wav" \
    "$work/clip1.mp4" "$work/clip2.mp4" "$work/clip3.mp4" > "$work/$mode.log" 2>&1 ||
    { tail -20 "$work/$mode.log"; exit 1; }
  grep -E "^export (process|child)" "$work/$mode.log"
  grep -oE "Render loop finish.*|renderTime:[0-9.]+|encodeTime:[0-9.]+" "$work/$mode.log" | tr '\n' ' '
  echo
}

fps_of() { grep -oE "= [0-9.]+ fps" "$work/$1.log" | grep -oE "[0-9.]+"; }

echo "== in process"
run process "$work/process.mp4"
process_fps=$(fps_of process)
echo "== in a child process"
run child "$work/child.mp4"
child_fps=$(fps_of child)

echo "== ffmpeg x264 alone (ultrafast, zerolatency)"
start=$(date +%s.%N)
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=$seconds" -c:v libx264 \
  -preset ultrafast -tune zerolatency -pix_fmt yuv420p "$work/ffmpeg.mp4"
end=$(date +%s.%N)
ffmpeg_fps=$(echo "$seconds * 30 / ($end - $start)" | bc -l)
printf 'ffmpeg: %.1f fps\n' "$ffmpeg_fps"

printf 'ratio to ffmpeg: in process %.2f, in a child %.2f\n' \
  "$(echo "$process_fps / $ffmpeg_fps" | bc -l)" "$(echo "$child_fps / $ffmpeg_fps" | bc -l)"
for f in process child; do
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$work/$f.mp4" | sed "s/^/$f frames: /"
done
