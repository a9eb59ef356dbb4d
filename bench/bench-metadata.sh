#!/usr/bin/env bash
# Metadata stripping and finishing throughput, and the cost of a durable save.
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target bench_metadata >/dev/null
"$build/bench/bench_metadata"
