#!/usr/bin/env bash
# Launch to the first drawn frame: starts the game RUNS times and reports, for each start and as
# the median, the time from starting the process to the first frame being on screen (in the
# window, or drawn headless), and the part of it after main() began. The game prints the moment
# with --print-timings; this script notes the clock just before it starts the process.
#   bench/first_frame.sh [--runs N] [--game PATH] [--headless] -- [game flags...]
# e.g. bench/first_frame.sh --runs 20 -- --size 1920x1080 --picture Landscapes/Birches_in_Snow.jpg
# A window runs under the display in $DISPLAY, or under a private Xvfb (1920x1080) when there is
# none (which, as a desktop's server, does not reset when a client leaves). Starts are 0.2 s
# apart, so that the last one has gone before the next begins.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
game="$here/build/release/app/piecewise"
runs=10
headless=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --game) game="$2"; shift 2 ;;
        --headless) headless="--headless"; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
. "$(dirname "$0")/display.sh"
trap stop_display EXIT
launch=()
after_main=()
for ((i = 0; i < runs; i++)); do
    sleep 0.2
    t0=$EPOCHREALTIME
    line=$("$game" $headless --frames 1 --print-timings "$@" 2>/dev/null | grep '^first frame:' || true)
    if [ -z "$line" ]; then echo "run $i: no frame was drawn"; exit 1; fi
    # "first frame: 41.3 ms after main, shown at 1703380000.123456 s"
    main_ms=$(echo "$line" | awk '{print $3}')
    shown=$(echo "$line" | awk '{print $(NF-1)}')
    ms=$(awk -v a="$t0" -v b="$shown" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    launch+=("$ms")
    after_main+=("$main_ms")
    echo "run $i: $ms ms from start ($main_ms ms after main)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median: $(median "${launch[@]}") ms from start to the first frame shown ($(median "${after_main[@]}") ms after main), $runs runs"
