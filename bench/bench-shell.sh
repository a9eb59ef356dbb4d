#!/usr/bin/env bash
# The window under Xvfb: start-up to first paint (a new process each run, from launch until the
# page's first frame with content is painted) and the round trip of a trivial command
# (cancel_processing) through window.__vantorel.invoke, measured inside the page.
# Prints figures; judges nothing. Goals: first paint under 1 s, round trip under 2 ms (medians).
set -uo pipefail
build=${1:-build}
probe=$(cd "$build" 2>/dev/null && pwd)/vantorel-shell-probe
if [[ ! -x $probe ]]; then
  echo "bench-shell: $probe is not built (the window is built with VANTOREL_APP on)"
  exit 0
fi
runs=${RUNS:-7}

export PROBE=$probe RUNS=$runs NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  starts=() trips=()
  for ((i = 1; i <= RUNS; i++)); do
    t0=$(date +%s%N)
    out=$("$PROBE") || { echo "run $i failed"; continue; }
    painted=$(awk "/^first-paint-unix-ns/ {print \$2}" <<<"$out")
    trip=$(awk "/^invoke-round-trip-us/ {print \$2}" <<<"$out")
    ms=$(( (painted - t0) / 1000000 ))
    printf "run %d: first paint %4d ms, invoke round trip %s us (median of batch means)\n" "$i" "$ms" "$trip"
    starts+=("$ms") trips+=("$trip")
  done
  median() { printf "%s\n" "$@" | sort -g | awk "{a[NR]=\$1} END {print a[int((NR+1)/2)]}"; }
  echo "first paint (launch to painted page), median of ${#starts[@]}: $(median "${starts[@]}") ms   (goal < 1000 ms)"
  echo "invoke round trip of cancel_processing, median: $(median "${trips[@]}") us   (goal < 2000 us)"
'
