#!/usr/bin/env bash
# Compares the frames of two builds: the example templates and the
# three-layer composition, dumped as the render hands them to the host.
#   bench/frame-check.sh <build dir before> <build dir after> [work folder]
# Exits non-zero when a channel of a frame differs by more than 1/255.
set -euo pipefail
cd "$(dirname "$0")/.."
before="$1"
after="$2"
work="${3:-build/frame-check}"
mkdir -p "$work"
examples/templates/make-assets.sh
bench/composite/make-assets.sh "$work/composite" 1280 720
status=0
check() {
  local name="$1" folder="$2" width="$3"
  local size
  size=$("$before/bench/bench_frame_check" dump "$folder" "$work/$name.before" "$width" | awk '$1 == "frames" {print $2}')
  "$after/bench/bench_frame_check" dump "$folder" "$work/$name.after" "$width" >/dev/null
  echo -n "$name $size: "
  "$after/bench/bench_frame_check" compare "$work/$name.before" "$work/$name.after" "${size%x*}" "${size#*x}" \
    | tail -1 || status=1
  rm -f "$work/$name.before" "$work/$name.after"
}
check basic examples/templates/basic/ 1280
check still examples/templates/still/ 1280
check composite "$work/composite/template/" 1280
exit $status
