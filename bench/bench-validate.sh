#!/usr/bin/env bash
# Validating a large camera JPEG should cost one full decode. For each test photo this times a
# whole process validating it (vantorel-headless answering validate_files, or bench_validate
# where the driver is not built) against `djpeg -outfile /dev/null` of the same file, run
# alternately so that both see the same machine, and prints the median of the per-pair ratios
# (goal: at most 1.15). It also prints the validating process's peak memory as a multiple of
# the file size plus one decoded RGB image (goal: at most 1.2).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
runs=${RUNS:-11}

headless=$build/vantorel-headless
bench=$build/bench/bench_validate
if [[ -x $headless ]]; then
  driver=headless
elif [[ -x $bench ]]; then
  driver=bench_validate
else
  echo "bench-validate: neither $headless nor $bench is built"; exit 1
fi
command -v djpeg >/dev/null || { echo "bench-validate: djpeg not found (libjpeg-turbo-progs)"; exit 1; }
[[ -x /usr/bin/time ]] || { echo "bench-validate: /usr/bin/time not found"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

photos=()
for name in jpeg-photo-15mp-wide-6000x2500.jpg jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg \
            jpeg-photo-8mp-picos-de-europa-420.jpg jpeg-photo-8mp-progressive-q46-no-exif.jpg; do
  [[ -f $corpus/$name ]] && photos+=("$corpus/$name")
done
# A 20 MP baseline photo, the size of a typical phone camera picture, made from a corpus photo.
if command -v vips >/dev/null && [[ -f $corpus/jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg ]]; then
  if vips resize "$corpus/jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg" "$tmp/photo-20mp.jpg[Q=90,strip]" 1.6 2>/dev/null; then
    photos+=("$tmp/photo-20mp.jpg")
  fi
fi
((${#photos[@]})) || { echo "bench-validate: no test photos (corpus missing?)"; exit 1; }

# Runs one command; prints "<wall seconds> <peak KiB>".
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$tmp/rss" "$@" >"$tmp/out" 2>/dev/null
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" -v m="$(tail -n 1 "$tmp/rss")" 'BEGIN {printf "%.6f %d\n", b - a, m}'
}

validate() {
  if [[ $driver == headless ]]; then
    printf '{"id":1,"command":"validate_files","args":{"paths":["%s"]}}\n' "$1" >"$tmp/request"
    measure "$headless" <"$tmp/request"
  else
    measure "$bench" "$1"
  fi
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "driver: $driver; $runs alternating runs per photo; whole-process figures, medians"
printf '%-52s %8s %8s %7s %9s %6s %10s\n' photo ours_s djpeg_s ratio peak_MiB mem_x djpeg_MiB
for photo in "${photos[@]}"; do
  size=$(stat -c %s "$photo")
  read -r width height < <(djpeg -pnm "$photo" | head -c 32 | tr '\n' ' ' | awk '{print $2, $3}')
  validate "$photo" >/dev/null
  grep -q valid "$tmp/out" || { echo "bench-validate: $photo did not validate: $(cat "$tmp/out")"; continue; }
  : >"$tmp/pairs"
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then
      read -r ours peak < <(validate "$photo")
      read -r theirs their_peak < <(measure djpeg -outfile /dev/null "$photo")
    else
      read -r theirs their_peak < <(measure djpeg -outfile /dev/null "$photo")
      read -r ours peak < <(validate "$photo")
    fi
    echo "$ours $theirs $peak $their_peak" >>"$tmp/pairs"
  done
  ours=$(awk '{print $1}' "$tmp/pairs" | median)
  theirs=$(awk '{print $2}' "$tmp/pairs" | median)
  ratio=$(awk '{print $1 / $2}' "$tmp/pairs" | median)
  peak=$(awk '{print $3}' "$tmp/pairs" | median)
  their_peak=$(awk '{print $4}' "$tmp/pairs" | median)
  awk -v name="$(basename "$photo") (${width}x${height})" -v o="$ours" -v t="$theirs" -v r="$ratio" -v p="$peak" \
      -v q="$their_peak" -v s="$size" -v w="$width" -v h="$height" \
      'BEGIN {printf "%-52s %8.3f %8.3f %7.3f %9.1f %6.2f %10.1f\n", name, o, t, r, p / 1024, p * 1024 / (s + w * h * 3), q / 1024}'
done
