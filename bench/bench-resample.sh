#!/usr/bin/env bash
# The Lanczos3 resampler against `vips resize` on the same ~20 MP photo and the same sizes.
# Ours is timed in-process (resample only); vips as a whole process reading and writing its own
# uncompressed .v format, whose load and save cost little beside the resize.
set -euo pipefail
build=${1:-build}
corpus=$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
vips resize "$corpus/jpeg-photo-8mp-picos-de-europa-420.jpg" "$tmp/big.v" 1.6 >/dev/null
vips copy "$tmp/big.v" "$tmp/big.ppm"
read -r W H < <(vipsheader -f width "$tmp/big.v" | tr '\n' ' '; vipsheader -f height "$tmp/big.v")
for target in "1920 1440" "800 600" "10000 7500"; do
  set -- $target
  scale=$(python3 -c "print($1 / $W)")
  "$build/bench/bench_resample" "$tmp/big.ppm" "$1" "$2" 5
  hyperfine -N -w 1 -r 5 --export-json "$tmp/h.json" "vips resize $tmp/big.v $tmp/out.v $scale --kernel lanczos3" >/dev/null
  python3 -c "import json;r=json.load(open('$tmp/h.json'))['results'][0];print(f'vips resize (whole process) -> {$1}x{$2}: median {r[\"median\"]*1000:.1f} ms')"
done
