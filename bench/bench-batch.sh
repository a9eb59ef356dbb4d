#!/usr/bin/env bash
# A folder of 40 camera photos (the corpus's JPEG photos, each copied under several names) made
# into JPEG at quality 85 fitted within 1920 x 1080, by `vantorel convert` with two jobs and with
# one, against vipsthumbnail driven by `xargs -P 2` and ImageMagick's mogrify (its own threads on
# every core). Each round runs every contender once, starting with a different one each round, so
# that drift of a shared machine hits all alike. Printed: the median wall time, the ratio to the
# fastest peer, the speed-up over our one-job run, the median CPU time (user + system, all
# threads and children: steadier than wall time on a shared machine, and what a contender spends
# that other work cannot have), and the peak resident memory (GNU time's %M: for the xargs
# pipeline the largest process). Then the folder walk alone: expand_paths over a
# tree of 5,000 small images, beside one validate_files call over the same 5,000 paths, both through
# the headless driver. Figures are printed, never judged.
#   bench/bench-batch.sh BUILD_DIR     (RUNS=5 rounds; FILES=40; VANTOREL_CORPUS_DIR)
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
runs=${RUNS:-5}
count=${FILES:-40}
vantorel=$build/vantorel

for tool in "$vantorel" /usr/bin/time vipsthumbnail mogrify; do
  if ! command -v "$tool" >/dev/null; then echo "skipped: $tool is not there"; exit 0; fi
done
shopt -s nullglob
photos=("$corpus"/jpeg-photo-*.jpg)
if [ ${#photos[@]} -eq 0 ]; then echo "skipped: no JPEG photos in $corpus"; exit 0; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for ((i = 0; i < count; i++)); do
  source=${photos[$((i % ${#photos[@]}))]}
  cp "$source" "$work/in/$(printf '%02d' "$i")-$(basename "$source")"
done
echo "inputs: $count files, $(du -sh "$work/in" | cut -f1), from ${#photos[@]} photos; $(nproc) cores"

names=("vantorel -j 2" "vantorel -j 1" "vipsthumbnail, xargs -P 2" "mogrify")
run_one() {  # contender index, output folder
  local out=$2
  case $1 in
    0) "$vantorel" convert "$work/in" -o "$out" --fit 1920x1080 -q 85 -j 2 >/dev/null ;;
    1) "$vantorel" convert "$work/in" -o "$out" --fit 1920x1080 -q 85 -j 1 >/dev/null ;;
    2) find "$work/in" -name '*.jpg' -print0 | sort -z |
         xargs -0 -P 2 -n 5 vipsthumbnail --size 1920x1080 -o "$out/%s.jpg[Q=85,strip]" 2>/dev/null ;;
    3) mogrify -path "$out" -resize '1920x1080>' -quality 85 -strip "$work/in"/*.jpg 2>/dev/null ;;
  esac
}

declare -A times cpu memory
for ((round = 0; round < runs; round++)); do
  for ((k = 0; k < ${#names[@]}; k++)); do
    c=$(((round + k) % ${#names[@]}))
    out="$work/out-$c"
    rm -rf "$out"
    mkdir "$out"
    export -f run_one
    export vantorel work
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" bash -c "run_one $c '$out'"
    made=$(find "$out" -type f | wc -l)
    if [ "$made" -ne "$count" ]; then echo "${names[$c]}: made $made files instead of $count"; fi
    read -r seconds user system kb <"$work/time"
    times[$c]+="$seconds "
    cpu[$c]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
    memory[$c]=$(( ${memory[$c]:-0} > kb ? ${memory[$c]:-0} : kb ))
  done
done

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
declare -A med
for c in "${!names[@]}"; do med[$c]=$(median "${times[$c]}"); done
fastest_peer=$(printf '%s\n' "${med[2]}" "${med[3]}" | sort -g | head -1)

echo "load before the table: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %10s %14s %14s %10s %12s\n' contender "median s" "fastest peer" "our -j 1" "CPU s" "peak MB"
for c in "${!names[@]}"; do
  awk -v name="${names[$c]}" -v t="${med[$c]}" -v peer="$fastest_peer" -v j1="${med[1]}" -v kb="${memory[$c]}" \
    -v cpu="$(median "${cpu[$c]}")" \
    'BEGIN { printf "%-28s %10.2f %13.2fx %13.2fx %10.2f %12.1f\n", name, t, peer / t, j1 / t, cpu, kb / 1024 }'
done
echo "(ratios above 1 are faster than the fastest peer or than our one-job run; $runs rounds)"

# ---- the folder walk: 5,000 images (hard links to one small PNG) in 50 folders of 100
headless=$build/vantorel-headless
if [ -x "$headless" ]; then
  tree="$work/tree"
  for ((d = 0; d < 50; d++)); do
    mkdir -p "$tree/$(printf 'folder-%02d' "$d")"
    for ((f = 0; f < 100; f++)); do ln "$corpus/png-iccp.png" "$tree/$(printf 'folder-%02d/%03d.png' "$d" "$f")"; done
  done
  ms() { local start end; start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo $(((end - start) / 1000000)); }
  expand_request() { echo '{"id":1,"command":"expand_paths","args":{"paths":["'"$tree"'"]}}' | "$headless"; }
  validate_request() {
    find "$tree" -name '*.png' | sort | awk 'BEGIN { printf "{\"id\":1,\"command\":\"validate_files\",\"args\":{\"paths\":[" }
      { printf "%s\"%s\"", (NR > 1 ? "," : ""), $0 } END { print "]}}" }' | "$headless"
  }
  expand_ms=() validate_ms=()
  for ((round = 0; round < runs; round++)); do
    expand_ms+=("$(ms expand_request)")
    validate_ms+=("$(ms validate_request)")
  done
  echo "folder of 5000 images: expand_paths $(median "${expand_ms[*]}") ms, validate_files of the same paths $(median "${validate_ms[*]}") ms (medians, whole headless processes)"
fi
