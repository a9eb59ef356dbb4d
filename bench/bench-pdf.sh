#!/usr/bin/env bash
# PDF export of 20 camera JPEGs (about 20 MB) and of 20 PNG photos, against img2pdf and
# ImageMagick in the same run, runs alternating between the tools so that a busy machine slows
# all of them alike. Prints the median wall time, the median peak resident memory and the output
# size of each, and the ratios of ours to theirs. Figures only; nothing is judged here.
# Usage: bench/bench-pdf.sh <build dir>   (BENCH_ROUNDS=n to change the number of rounds, 5)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
rounds=${BENCH_ROUNDS:-5}
ours=$build/bench/bench_pdf
[[ -x $ours ]] || { echo "bench_pdf not built in $build"; exit 1; }
[[ -d $corpus ]] || { echo "corpus not found at $corpus"; exit 1; }
for tool in img2pdf convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool not installed (scripts/install-deps)"; exit 1; }
done

# On the build's own disk rather than /tmp, so that writes cost what they cost for a user.
work=$(mktemp -d "$build/bench-pdf.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/jpeg" "$work/png" "$work/out"

# 20 distinct files: the corpus's camera photos in turn, each copy under its own name.
photos=("$corpus"/jpeg-photo-*.jpg)
for i in $(seq 0 19); do
  cp "${photos[i % ${#photos[@]}]}" "$work/jpeg/$(printf %02d "$i").jpg"
  cp "$corpus/png-photo-2048x1536-iccp-ztxt.png" "$work/png/$(printf %02d "$i").png"
done
jpeg_inputs=("$work"/jpeg/*.jpg)
png_inputs=("$work"/png/*.png)
jpeg_bytes=$(cat "${jpeg_inputs[@]}" | wc -c)
png_bytes=$(cat "${png_inputs[@]}" | wc -c)

# Debian's ImageMagick policy refuses to write PDF at all. Where a private mount namespace is
# possible, its own policy file minus that one line is mounted over it for ImageMagick alone
# (the distribution's memory and area limits stay); otherwise the EPDF coder, the same writer
# under a name the policy does not list, is used.
magick=(convert)
im_target=pdf
policy=/etc/ImageMagick-6/policy.xml
if [[ -f $policy ]] && grep -q 'pattern="PDF"' "$policy"; then
  grep -v 'rights="none" pattern="PDF"' "$policy" >"$work/policy.xml"
  if unshare -m sh -c "mount --bind '$work/policy.xml' '$policy'" 2>/dev/null; then
    magick=(unshare -m sh -c "mount --bind '$work/policy.xml' '$policy' && exec convert \"\$@\"" convert)
  else
    im_target=epdf
  fi
fi

# run <label> <output> <command...>: one timed run; appends "label seconds kilobytes bytes".
run() {
  local label=$1 out=$2
  shift 2
  rm -f "$out"
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>"$work/err" || {
    echo "$label failed: $(tail -n 3 "$work/err")"
    return 1
  }
  end=$EPOCHREALTIME
  echo "$label $(echo "$end - $start" | bc) $(cat "$work/mem") $(stat -c %s "$out")" >>"$work/results"
}

: >"$work/results"
for _ in $(seq "$rounds"); do
  run ours-jpeg "$work/out/a.pdf" "$ours" "$work/out/a.pdf" "${jpeg_inputs[@]}"
  run img2pdf-jpeg "$work/out/b.pdf" img2pdf -o "$work/out/b.pdf" "${jpeg_inputs[@]}"
  run magick-jpeg "$work/out/c.pdf" "${magick[@]}" "${jpeg_inputs[@]}" "$im_target:$work/out/c.pdf"
  run ours-png "$work/out/d.pdf" "$ours" "$work/out/d.pdf" "${png_inputs[@]}"
  run img2pdf-png "$work/out/e.pdf" img2pdf -o "$work/out/e.pdf" "${png_inputs[@]}"
  run magick-png "$work/out/f.pdf" "${magick[@]}" "${png_inputs[@]}" "$im_target:$work/out/f.pdf"
done

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
stat_of() { awk -v l="$1" -v c="$2" '$1 == l {print $c}' "$work/results" | median; }

echo "inputs: 20 JPEGs, $jpeg_bytes bytes; 20 PNGs, $png_bytes bytes; $rounds rounds; ImageMagick writes $im_target"
printf '%-14s %10s %12s %12s %12s\n' tool "time (s)" "peak (MB)" "bytes" "vs input"
for label in ours-jpeg img2pdf-jpeg magick-jpeg ours-png img2pdf-png magick-png; do
  t=$(stat_of "$label" 2) m=$(stat_of "$label" 3) b=$(stat_of "$label" 4)
  case $label in *jpeg) in=$jpeg_bytes ;; *) in=$png_bytes ;; esac
  printf '%-14s %10.3f %12.1f %12d %+11.3f%%\n' "$label" "$t" "$(echo "$m / 1024" | bc -l)" "$b" \
    "$(echo "($b - $in) * 100 / $in" | bc -l)"
done
ratio() { echo "scale=3; $(stat_of "$1" "$3") / $(stat_of "$2" "$3")" | bc -l; }
echo "jpeg: time ours/img2pdf $(ratio ours-jpeg img2pdf-jpeg 2), peak ours/img2pdf $(ratio ours-jpeg img2pdf-jpeg 3)," \
  "bytes ours/img2pdf $(ratio ours-jpeg img2pdf-jpeg 4) (goal: time and peak <= 1.0, bytes <= img2pdf + 0.1 %)"
echo "jpeg: time ours/ImageMagick $(ratio ours-jpeg magick-jpeg 2), peak ours/ImageMagick $(ratio ours-jpeg magick-jpeg 3)"
echo "png:  time ours/ImageMagick $(ratio ours-png magick-png 2) (goal < 1.0), peak $(ratio ours-png magick-png 3);" \
  "time ours/img2pdf $(ratio ours-png img2pdf-png 2)"
