#!/usr/bin/env bash
# Peak memory of a run of the game: the largest resident set the process reached, as
# /usr/bin/time -v reports it, for one frame (the default) or for a whole puzzle played by
# --autoplay. RUNS runs, each figure and the median.
#   bench/peak_memory.sh [--runs N] [--game PATH] [--headless] [--autoplay] -- [game flags...]
# e.g. bench/peak_memory.sh -- --size 1920x1080 --picture Landscapes/Birches_in_Snow.jpg
#      bench/peak_memory.sh --headless --autoplay -- --picture Landscapes/Birches_in_Snow.jpg
# A window runs under the display in $DISPLAY, or under a private Xvfb (1920x1080) when there is
# none.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
game="$here/build/release/app/piecewise"
runs=3
headless=""
length=(--frames 1)
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --game) game="$2"; shift 2 ;;
        --headless) headless="--headless"; shift ;;
        --autoplay) length=(--autoplay); shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }
. "$(dirname "$0")/display.sh"
trap stop_display EXIT
report=$(mktemp)
peaks=()
for ((i = 0; i < runs; i++)); do
    sleep 0.2
    status=0
    /usr/bin/time -v -o "$report" "$game" $headless "${length[@]}" "$@" >/dev/null 2>&1 || status=$?
    kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$report")
    peaks+=("$kib")
    echo "run $i: $kib KiB ($(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB), exit $status"
done
rm -f "$report"
median=$(printf '%s\n' "${peaks[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "median: $median KiB ($(awk -v k="$median" 'BEGIN { printf "%.1f", k / 1024 }') MiB) peak memory, $runs runs"
