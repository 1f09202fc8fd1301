#!/usr/bin/env bash
# CPU a windowed game uses while it shows a still scene: starts the game in a window (under a
# private Xvfb when there is no display), lets it settle, then reads the process's CPU time over
# a measuring window.
#   bench/idle_cpu.sh [--seconds N] [--settle N] -- [game flags...]
# e.g. bench/idle_cpu.sh --seconds 20 -- --scene play_16_9 --size 1920x1080
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
game="$here/build/release/app/piecewise"
seconds=20
settle=3
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --settle) settle="$2"; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
headless=""
. "$(dirname "$0")/display.sh"
"$game" "$@" >/dev/null 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; stop_display; }
trap cleanup EXIT
sleep "$settle"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); sleep "$seconds"; t1=$(ticks)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "cpu %.2f %% of one core over %d s\n", 100 * (b - a) / hz / s, s }'
