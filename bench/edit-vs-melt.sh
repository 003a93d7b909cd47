#!/usr/bin/env bash
# One edit exported by the engine and by MLT's melt: clip A 0-5.5 s, clip B
# 4.5-10 s with a 1 s cross-fade, a white title over the whole edit, a
# 440 Hz tone in its own group; 10 s at 25 fps. The engine's edit is built
# through the Java natives (bench/java/EditVsMelt.java) and exported in
# process and in a child; melt reads the same edit from an MLT XML (two
# avformat producers, a luma mix, a text producer on top, the tone mixed)
# with the writer's x264 settings (ultrafast, same bit rate and key frame
# interval, AAC 128k) at 1, N/2 and N threads. Runs are interleaved; each
# time is the whole program (JVM start and edit building included), median
# of the runs, beside its CPU time (user and system, with the children it
# waited for), which sets the ratio where every CPU is busy. The outputs are
# checked to be the same edit: PSNR of the lower half (the title sits in the
# upper half) and the level of the tone.
# 1280x720 and 1920x1080, on all CPUs and on CPUs 0 and 1.
#   bench/edit-vs-melt.sh [runs] [build folder]      (default 3, build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${2:-build}
bench/composite/setup.sh
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
build=$(realpath "$build")
ninja -C "$build" -j4 OrvantaCore orvanta-edit-export qkedit export_example

work=$(mktemp -d /tmp/orvanta-edit-vs-melt.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$(pwd)
classpath="$build/Jni/qkedit.jar:$build/examples/export_example.jar"
javac -d "$work/classes" -cp "$classpath" bench/java/EditVsMelt.java
classpath="$classpath:$work/classes"
FPS=25
FRAMES=250
CLIP=138      # frames of a clip (5.52 s)
FADE=25       # 1 s
B_START=$((CLIP - FADE))  # clip B starts as the engine arranges it, 1 s before clip A ends

assets() {  # folder width height
  local dir=$1 w=$2 h=$3
  mkdir -p "$dir"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${w}x${h}:rate=$FPS:duration=5.52" \
    -frames:v $CLIP -c:v libx264 -preset veryfast -crf 18 -g $FPS -pix_fmt yuv420p "$dir/a.mp4"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${w}x${h}:rate=$FPS:duration=5.52" \
    -vf "hue=h=90,vflip" -frames:v $CLIP -c:v libx264 -preset veryfast -crf 18 -g $FPS -pix_fmt yuv420p \
    "$dir/b.mp4"
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" -ac 2 \
    "$dir/tone.wav"
  local size=$((h / 10))
  cat > "$dir/edit.mlt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <profile width="$w" height="$h" frame_rate_num="$FPS" frame_rate_den="1" progressive="1"
           sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="$w" display_aspect_den="$h"
           colorspace="709"/>
  <producer id="a"><property name="mlt_service">avformat</property><property name="resource">$dir/a.mp4</property></producer>
  <producer id="b"><property name="mlt_service">avformat</property><property name="resource">$dir/b.mp4</property></producer>
  <producer id="title" in="0" out="$((FRAMES - 1))">
    <property name="mlt_service">pango</property><property name="text">Orvanta Core</property>
    <property name="family">DejaVu Sans</property><property name="size">$size</property>
    <property name="fgcolour">0xffffffff</property><property name="bgcolour">0x00000000</property>
    <property name="length">$FRAMES</property>
  </producer>
  <producer id="tone" in="0" out="$((FRAMES - 1))"><property name="resource">$dir/tone.wav</property></producer>
  <playlist id="clipA"><entry producer="a" in="0" out="$((CLIP - 1))"/></playlist>
  <playlist id="clipB"><blank length="$B_START"/><entry producer="b" in="0" out="$((FRAMES - B_START - 1))"/></playlist>
  <playlist id="titles"><entry producer="title" in="0" out="$((FRAMES - 1))"/></playlist>
  <playlist id="sound"><entry producer="tone" in="0" out="$((FRAMES - 1))"/></playlist>
  <tractor id="edit" in="0" out="$((FRAMES - 1))">
    <multitrack>
      <track producer="clipA"/>
      <track producer="clipB"/>
      <track producer="titles"/>
      <track producer="sound" hide="video"/>
    </multitrack>
    <transition mlt_service="luma" a_track="0" b_track="1" in="$B_START" out="$((CLIP - 1))"/>
    <transition mlt_service="composite" a_track="0" b_track="2" always_active="1" fill="0" halign="centre" valign="middle"
                geometry="0/0:${w}x$((h / 2)):100"/>
    <transition mlt_service="mix" a_track="0" b_track="3" always_active="1" sum="1"/>
  </tractor>
</mlt>
XML
}

# One run: prints "seconds peak-KiB cpu-seconds" (peak resident memory and
# user + system time of the program and the children it waited for).
timed() {  # log command...
  local log=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$log.time" "$@" > "$log" 2>&1 || { tail -20 "$log"; return 1; }
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$log.time"
}

engine() {  # sets command: mode dir width height output
  command=(java -Dorvanta.library="$build/libOrvantaCore.so" -cp "$classpath" EditVsMelt "$1" "$5" "$3" "$4"
    "$2/a.mp4" "$2/b.mp4" "$2/tone.wav" "$root/examples/packages/cross_fade")
}

melt_command() {  # sets command: threads dir width height output
  command=(melt -silent "$2/edit.mlt" -consumer "avformat:$5" vcodec=libx264 preset=ultrafast g=$FPS bf=0
    vb=$(($3 * $4 * FPS / 4)) acodec=aac ab=128k ar=44100 channels=2 real_time=-"$1")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Lower-half PSNR in RGB (the two tag their colours differently), frames
# paired by number: "average over all frames / mean dB outside the
# cross-fade" (the engine's cross-fade package eases; melt's luma is linear).
lower_psnr() {  # a b
  local stats="$work/psnr.log"
  local all
  all=$(ffmpeg -nostdin -i "$1" -i "$2" -lavfi "[0:v]settb=1/$FPS,setpts=N,crop=iw:ih/2:0:ih/2,format=gbrp[x];\
[1:v]settb=1/$FPS,setpts=N,crop=iw:ih/2:0:ih/2,format=gbrp[y];[x][y]psnr=stats_file=$stats" -f null - 2>&1 |
    grep -oE "average:[0-9.inf]+" | cut -d: -f2)
  echo "$all / $(awk -v a=$B_START -v b=$CLIP '{ n = substr($1, 3) - 1; v = substr($6, 10) }
    (n < a || n >= b) && v != "inf" { s += v; c++ } END { printf "%.1f", c ? s / c : 0 }' "$stats")"
}

tone_level() {  # file: mean volume in dB
  ffmpeg -nostdin -i "$1" -vn -af volumedetect -f null - 2>&1 | grep -oE "mean_volume: [-0-9.]+" | cut -d' ' -f2
}

frames_of() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$1"
}

bench() {  # size cpus-label [taskset prefix...]
  local size=$1 label=$2
  shift 2
  local w=${size%x*} h=${size#*x} dir="$work/$size"
  local n
  n=$("$@" nproc)
  local threads=(1)
  [ $((n / 2)) -gt 1 ] && threads+=($((n / 2)))
  [ "$n" -gt 1 ] && threads+=("$n")
  local names=(process child)
  for t in "${threads[@]}"; do names+=("melt-$t"); done
  local out="$work/out-$size-$label"
  mkdir -p "$out"
  for ((r = 1; r <= runs; r++)); do
    for name in "${names[@]}"; do
      case $name in
        process | child) engine "$name" "$dir" "$w" "$h" "$out/$name.mp4" ;;
        melt-*) melt_command "${name#melt-}" "$dir" "$w" "$h" "$out/$name.mp4" ;;
      esac
      timed "$out/$name.log" "$@" timeout 900 "${command[@]}" >> "$out/$name.times"
    done
  done
  echo "== $size, $label ($n CPUs), median of $runs; load: $(uptime | sed 's/.*load average: //')"
  local best=0 bestName=""
  for name in "${names[@]}"; do
    local seconds memory cpu fps
    seconds=$(cut -d' ' -f1 "$out/$name.times" | median)
    memory=$(cut -d' ' -f2 "$out/$name.times" | median)
    cpu=$(cut -d' ' -f3 "$out/$name.times" | median)
    fps=$(echo "$FRAMES / $seconds" | bc -l)
    printf '%-10s %6.1f fps  %6.2f s  cpu %6.2f s  peak %5d MiB' "$name" "$fps" "$seconds" "$cpu" \
      $((memory / 1024))
    # Where the export's loop went in the last run (drawing; read-back and
    # waiting for the conversion and encoding behind).
    grep -oE "renderTime : [0-9.]+, encodeTime : [0-9.]+, totalTime : [0-9.]+" "$out/$name.log" | tail -1 |
      sed 's/^/  loop: /' | tr -d '\n' || true
    echo
    echo "$fps" > "$out/$name.fps"
    if [[ $name == melt-* ]] && (($(echo "$fps > $best" | bc -l))); then
      best=$fps
      bestName=$name
    fi
  done
  for name in process child; do
    printf 'ratio %s / %s: %.2f\n' "$name" "$bestName" "$(echo "$(cat "$out/$name.fps") / $best" | bc -l)"
  done
  local melt="$out/$bestName.mp4"
  for name in process child; do
    echo "check $name: frames $(frames_of "$out/$name.mp4") (melt $(frames_of "$melt")), lower-half PSNR" \
      "$(lower_psnr "$out/$name.mp4" "$melt") dB, tone $(tone_level "$out/$name.mp4") dB (melt" \
      "$(tone_level "$melt") dB)"
  done
}

for size in 1280x720 1920x1080; do
  assets "$work/$size" "${size%x*}" "${size#*x}"
done
echo "load: $(uptime)"
for size in 1280x720 1920x1080; do
  bench "$size" all
  bench "$size" cpus0-1 taskset -c 0,1
done
echo "load: $(uptime)"
