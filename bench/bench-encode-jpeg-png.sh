#!/usr/bin/env bash
# JPEG and PNG encoding against the closest peer tools, for a ~20 MP photo and a ~9 MP screenshot-
# like graphic. Each round runs ours and every peer once, one after another, so machine drift hits
# all alike; the table shows medians of whole-process wall times and the ratios ours / peer.
#   bench/bench-encode-jpeg-png.sh BUILD_DIR        (RUNS=3 by default)
# Needs vips, cjpeg/djpeg and ImageMagick's convert. Figures are printed, never judged.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
runs=${RUNS:-3}
encode=$build/bench/bench_encode
for tool in vips cjpeg djpeg convert; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
[ -x "$encode" ] || { echo "skipped: $encode is not built"; exit 0; }
source_photo=$corpus/jpeg-photo-8mp-picos-de-europa-420.jpg
[ -f "$source_photo" ] || { echo "skipped: $source_photo not found"; exit 0; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The photo: the corpus's 8 MP photo scaled by 1.6 to 5222 x 3917 (20.5 MP).
vips resize "$source_photo" "$tmp/photo.ppm" 1.6
vips copy "$tmp/photo.ppm" "$tmp/photo.v"
vips copy "$tmp/photo.ppm" "$tmp/photo.jpg[Q=95]"

# The graphic: 3000 x 3000, flat panels, coloured text and bars without anti-aliasing (68 colours),
# like a screenshot of an editor and a chart.
{
  echo "fill '#2b5797' rectangle 0,0 2999,89"
  echo "fill '#ffffff' rectangle 60,150 1460,2940"
  echo "fill '#ffffff' rectangle 1540,150 2940,1400"
  echo "fill '#dde3ea' rectangle 1540,1460 2940,2940"
  echo "fill '#e81123' rectangle 2900,20 2980,70"
  echo "font-size 26"
  colours=("#333333" "#0000aa" "#008000" "#a31515" "#795e26" "#af00db")
  for i in $(seq 0 95); do
    echo "fill '${colours[$((i % 6))]}' text $((90 + (i * 7) % 5 * 40)),$((200 + i * 28)) 'line $i: value_$((i * 37 % 101)) = compute(item[$i], $((i * 13 % 17)));'"
  done
  for i in $(seq 0 30); do
    y=$((200 + i * 38))
    echo "fill '#444444' text 1580,$y 'Settings entry number $i  [on]'"
    echo "fill '#$(printf '%02x%02x%02x' $((i * 8)) 120 $((255 - i * 8)))' rectangle 2600,$((y - 22)) $((2620 + i * 9)),$((y + 4))"
  done
  for i in $(seq 0 24); do
    x=$((1600 + i * 52))
    echo "fill '#$(printf '%02x%02x%02x' 40 $((100 + i * 6)) 180)' rectangle $x,$((2900 - (i * 97) % 1200 - 100)) $((x + 40)),2900"
  done
} > "$tmp/graphic.mvg"
convert -size 3000x3000 xc:'#eef0f3' +antialias -font DejaVu-Sans -draw "$(cat "$tmp/graphic.mvg")" \
  -depth 8 "$tmp/graphic.ppm"
vips copy "$tmp/graphic.ppm" "$tmp/graphic.v"

# Whole-process wall seconds of one command line (run through bash so pipes work).
seconds() {
  local start end
  start=$(date +%s%N)
  bash -c "$1" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# name^our command^our output, then for each peer: ^peer name^peer command^peer output
cases=(
  "photo 20 MP JPEG q85^$encode jpeg 85 $tmp/photo.ppm $tmp/ours.jpg^$tmp/ours.jpg\
^cjpeg -optimize -progressive^cjpeg -optimize -progressive -quality 85 $tmp/photo.ppm > $tmp/peer.jpg^$tmp/peer.jpg\
^djpeg | cjpeg -optimize -progressive^djpeg $tmp/photo.jpg | cjpeg -optimize -progressive -quality 85 > $tmp/peer2.jpg^$tmp/peer2.jpg"
  "graphic 9 MP JPEG q85^$encode jpeg 85 $tmp/graphic.ppm $tmp/gours.jpg^$tmp/gours.jpg\
^cjpeg -optimize -progressive^cjpeg -optimize -progressive -quality 85 $tmp/graphic.ppm > $tmp/gpeer.jpg^$tmp/gpeer.jpg"
  "photo 20 MP PNG^$encode png 0 $tmp/photo.ppm $tmp/ours.png^$tmp/ours.png\
^vips pngsave compression 9 filter all^vips pngsave $tmp/photo.v $tmp/vips.png --compression 9 --filter all --strip^$tmp/vips.png\
^convert -quality 95^convert $tmp/photo.ppm -strip -quality 95 $tmp/im.png^$tmp/im.png"
  "graphic 9 MP PNG^$encode png 0 $tmp/graphic.ppm $tmp/gours.png^$tmp/gours.png\
^vips pngsave compression 9 filter all^vips pngsave $tmp/graphic.v $tmp/gvips.png --compression 9 --filter all --strip^$tmp/gvips.png\
^convert -quality 95^convert $tmp/graphic.ppm -strip -quality 95 $tmp/gim.png^$tmp/gim.png"
)

printf '%-22s %-38s %8s %8s %6s %10s %10s %6s\n' case peer "ours s" "peer s" time "ours B" "peer B" size
for entry in "${cases[@]}"; do
  IFS='^' read -r -a f <<<"$entry"
  name=${f[0]} ours=${f[1]} ours_out=${f[2]}
  peers=$(((${#f[@]} - 3) / 3))
  ours_times=()
  declare -A peer_times=()
  for _ in $(seq "$runs"); do
    ours_times+=("$(seconds "$ours")")
    for ((i = 0; i < peers; i++)); do
      peer_times[$i]+=" $(seconds "${f[$((4 + 3 * i))]}")"
    done
  done
  o=$(median "${ours_times[@]}")
  ob=$(stat -c %s "$ours_out")
  for ((i = 0; i < peers; i++)); do
    # shellcheck disable=SC2086  # the list of times is meant to split
    p=$(median ${peer_times[$i]})
    pb=$(stat -c %s "${f[$((5 + 3 * i))]}")
    printf '%-22s %-38s %8.3f %8.3f %6.2f %10d %10d %6.3f\n' "$name" "${f[$((3 + 3 * i))]}" "$o" "$p" \
      "$(echo "scale=4; $o / $p" | bc)" "$ob" "$pb" "$(echo "scale=4; $ob / $pb" | bc)"
  done
  unset peer_times
done
