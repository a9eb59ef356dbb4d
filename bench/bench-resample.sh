#!/usr/bin/env bash
# The Lanczos3 resampler alone against `vips resize` on the same ~20 MP photo and the same sizes,
# in megapixels of input per second. Ours is timed in-process (resampling only, both cores);
# vips as a whole process reading and writing its own uncompressed .v format, whose load and save
# cost little beside the resize (so the ratio flatters vips slightly, if anything).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${VANTOREL_CORPUS_DIR:-$here/../../shared/corpus}
for tool in vips vipsheader hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
[ -x "$build/bench/bench_resample" ] || { echo "skipped: $build/bench/bench_resample is not built"; exit 0; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
vips resize "$corpus/jpeg-photo-8mp-picos-de-europa-420.jpg" "$tmp/big.v" 1.6 >/dev/null
vips copy "$tmp/big.v" "$tmp/big.ppm"
W=$(vipsheader -f width "$tmp/big.v")
H=$(vipsheader -f height "$tmp/big.v")
printf '%-28s %10s %10s %10s %10s %7s\n' "${W}x${H} to" "ours ms" "ours MP/s" "vips ms" "vips MP/s" "ratio"
for target in "1440 1080" "800 600" "2611 1958" "10444 7834"; do
  set -- $target
  ours=$("$build/bench/bench_resample" "$tmp/big.ppm" "$1" "$2" 5 | sed -E 's/.*median ([0-9.]+) ms.*/\1/')
  hscale=$(python3 -c "print($1 / $W)")
  vscale=$(python3 -c "print($2 / $H)")
  hyperfine -N -w 1 -r 5 --export-json "$tmp/h.json" \
    "vips resize $tmp/big.v $tmp/out.v $hscale --vscale $vscale --kernel lanczos3" >/dev/null 2>&1
  python3 - "$tmp/h.json" "$ours" "$W" "$H" "$1x$2" <<'PY'
import json, sys
vips = json.load(open(sys.argv[1]))["results"][0]["median"] * 1000
ours = float(sys.argv[2]); mp = int(sys.argv[3]) * int(sys.argv[4]) / 1e6
print(f"{sys.argv[5]:<28} {ours:10.1f} {mp / ours * 1000:10.1f} {vips:10.1f} {mp / vips * 1000:10.1f} {ours / vips:7.2f}")
PY
done
