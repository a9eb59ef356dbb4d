#!/usr/bin/env bash
# Peak memory of each stage on files that decode to images just under the 512 MiB decoder limit
# (tiny crafted files, made by make-hostile-images.py) and on a 100-megapixel photo made from a
# corpus photo. Each stage runs as its own vantorel-headless process: validate_files, process_file
# to JPEG (quality 85) and to PNG, get_preview (480) and export_images_to_pdf of the one file.
# Prints the whole process's peak resident memory (/usr/bin/time %M) beside the decoded image's
# size and the goal of at most 2.2 times that plus 64 MiB; a '*' marks a figure over the goal.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
headless=$build/vantorel-headless

[[ -x $headless ]] || { echo "bench-memory: $headless is not built"; exit 1; }
[[ -x /usr/bin/time ]] || { echo "bench-memory: /usr/bin/time not found"; exit 1; }
command -v python3 >/dev/null || { echo "bench-memory: python3 not found"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/in" "$tmp/out"

# name width height decoded_bytes, one line per file
python3 "$here/make-hostile-images.py" "$tmp/in" >"$tmp/files"
photo_source=$corpus/jpeg-photo-8mp-srgb-icc-no-camera-exif.jpg
if command -v vips >/dev/null && [[ -f $photo_source ]]; then
  # 3840 x 2160 scaled by 3.47: 13325 x 7495, 99.9 megapixels.
  if vips resize "$photo_source" "$tmp/in/photo-100mp.jpg[Q=90,strip]" 3.47 2>/dev/null; then
    read -r w h < <(vipsheader -f width "$tmp/in/photo-100mp.jpg" | tr '\n' ' '; vipsheader -f height "$tmp/in/photo-100mp.jpg")
    echo "photo-100mp.jpg $w $h $((w * h * 3))" >>"$tmp/files"
  fi
fi

config() {
  printf '{"targetFormat":"%s","compression":{"mode":"quality","quality":85},"webpLossless":false,' "$1"
  printf '"resize":{"mode":"original"},"stripColorProfile":false,"jpegBackground":[255,255,255]}'
}

request() {  # stage path
  case $1 in
    validate) printf '{"id":1,"command":"validate_files","args":{"paths":["%s"]}}' "$2" ;;
    jpeg | png)
      rm -rf "$tmp/out"/*
      printf '{"id":1,"command":"process_file","args":{"path":"%s","config":%s,"outputDir":"%s"}}' \
        "$2" "$(config "$1")" "$tmp/out" ;;
    preview) printf '{"id":1,"command":"get_preview","args":{"path":"%s","maxDim":480}}' "$2" ;;
    pdf)
      printf '{"id":1,"command":"export_images_to_pdf","args":{"paths":["%s"],"options":' "$2"
      printf '{"layout":{"mode":"onePerPage"},"pageSize":"fitToImage","marginPt":24,"dpi":96},'
      printf '"outputPath":"%s"}}' "$tmp/out/export.pdf" ;;
  esac
}

stages=(validate jpeg png preview pdf)
printf '%-26s %12s %9s %9s' file size decoded goal
for stage in "${stages[@]}"; do printf ' %9s' "$stage"; done
printf '   (MiB; * over the goal)\n'
while read -r name width height decoded; do
  goal=$((decoded * 22 / 10 / 1048576 + 64))
  printf '%-26s %12s %9d %9d' "$name" "${width}x${height}" $((decoded / 1048576)) "$goal"
  for stage in "${stages[@]}"; do
    request "$stage" "$tmp/in/$name" >"$tmp/request"
    echo >>"$tmp/request"
    if /usr/bin/time -f %M -o "$tmp/rss" "$headless" <"$tmp/request" >"$tmp/reply" 2>/dev/null &&
       grep -q '"ok"' "$tmp/reply"; then
      peak=$(($(tail -n 1 "$tmp/rss") / 1024))
      mark=' '
      ((peak > goal)) && mark='*'
      printf ' %8d%s' "$peak" "$mark"
    else
      printf ' %9s' failed
      echo "  $stage of $name: $(head -c 300 "$tmp/reply")" >>"$tmp/failures"
    fi
  done
  echo
done <"$tmp/files"
[[ -f $tmp/failures ]] && cat "$tmp/failures"
exit 0
