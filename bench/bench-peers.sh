#!/usr/bin/env bash
# Whole conversions (JPEG and WebP output, fit within 1920 x 1080, a 96-pixel preview, at most
# 200 KB) against peer tools on the same files; see bench/peers.py for the cases and the columns.
#   bench/bench-peers.sh BUILD_DIR      (RUNS=5, CASES=J1,J2,J4,J6,J8, SHARP_DIR=… to add sharp)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 "$here/peers.py" "${1:-build}"
