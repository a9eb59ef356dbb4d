#!/usr/bin/env bash
# WebP, TIFF, GIF, BMP and AVIF encoders against the closest peer tool, on a 20-megapixel photo
# and a 9-megapixel graphic made from the corpus. Ours and the peer run in turn, round after
# round, so that both see the same machine load; each row gives the medians of whole-process
# wall and CPU time (PNG decode included on both sides), the ratios ours/peer and the sizes.
#   bench/bench-encoders-other.sh [BUILD_DIR]    (BENCH_ROUNDS=3 by default)
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
ours=$build/bench/bench_encode_other
rounds=${BENCH_ROUNDS:-3}
for tool in vips convert cwebp avifenc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
done
[ -x "$ours" ] || { echo "missing $ours: build the bench_encode_other target first"; exit 1; }
photo_source=$corpus/jpeg-photo-8mp-picos-de-europa-420.jpg
graphic_source=$corpus/webp-lossless-rgba-tux.webp
[ -f "$photo_source" ] && [ -f "$graphic_source" ] || { echo "corpus not found at $corpus"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 3264x2448 -> 5157x3868 (19.9 MP), and the 386x395 logo scaled up by nearest neighbour to
# 2972x3042 (9.0 MP), flattened onto white and reduced to 200 flat colours: a graphic.
vips resize "$photo_source" "$work/photo.png" 1.58
vips resize "$graphic_source" "$work/big.png" 7.7 --kernel nearest
vips flatten "$work/big.png" "$work/flat.png" --background 255
convert "$work/flat.png" +dither -colors 200 "$work/graphic.png"

# run NAME OUT -- COMMAND...: appends "wall cpu" of one run to $work/NAME.times.
run() {
  local name=$1 out=$2
  shift 3
  rm -f "$out"
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "  $name failed: $*"; return 1; }
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time" >>"$work/$name.times"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf "%-26s %9s %9s %7s %9s %9s %7s %11s %11s %6s\n" case ours_wall peer_wall ratio ours_cpu peer_cpu ratio ours_bytes peer_bytes same
compare() {
  local name=$1 image=$2 format=$3 quality=$4 extension=$5 peer=$6 mode=${7:-}
  local a=$work/ours.$extension b=$work/peer.$extension
  rm -f "$work/$name-ours.times" "$work/$name-peer.times"
  for ((i = 0; i < rounds; i++)); do
    run "$name-ours" "$a" -- "$ours" "$format" "$work/$image.png" "$a" "$quality" $mode || return 0
    # shellcheck disable=SC2086  # the peer's command line is split on purpose
    run "$name-peer" "$b" -- ${peer//@IN@/$work/$image.png} "$b" || return 0
  done
  local ow pw oc pc
  ow=$(cut -d' ' -f1 "$work/$name-ours.times" | median)
  pw=$(cut -d' ' -f1 "$work/$name-peer.times" | median)
  oc=$(cut -d' ' -f2 "$work/$name-ours.times" | median)
  pc=$(cut -d' ' -f2 "$work/$name-peer.times" | median)
  local same=no
  cmp -s "$a" "$b" && same=yes
  printf "%-26s %9.2f %9.2f %7.2f %9.2f %9.2f %7.2f %11d %11d %6s\n" "$name" "$ow" "$pw" \
    "$(awk -v a="$ow" -v b="$pw" 'BEGIN {print a / b}')" "$oc" "$pc" \
    "$(awk -v a="$oc" -v b="$pc" 'BEGIN {print a / b}')" "$(stat -c %s "$a")" "$(stat -c %s "$b")" "$same"
}

# Quality 80 is quantiser 121 of 255, 30 on the 0..63 scale (alpha always 30), 4:2:0.
avif_peer="avifenc -s 10 -j all -y 420 --min 30 --max 30 --minalpha 30 --maxalpha 30 @IN@"
for image in photo graphic; do
  compare "webp-q80-$image" "$image" webp 80 webp "cwebp -quiet -q 80 @IN@ -o"
  compare "avif-q80-$image" "$image" avif 80 avif "$avif_peer"
  compare "tiff-$image" "$image" tiff 80 tif "convert @IN@ -compress zip"
  compare "gif-$image" "$image" gif 80 gif "convert @IN@"
  compare "bmp-$image" "$image" bmp 80 bmp "convert @IN@"
done
# Above a million pixels lossless WebP runs at effort 75 with method 5.
compare "webp-lossless-graphic" graphic webp 80 webp "cwebp -quiet -lossless -exact -q 75 -m 5 @IN@ -o" lossless
