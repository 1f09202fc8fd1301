#!/usr/bin/env bash
# What installing the game costs beyond a minimal Debian: our own files (the asset tree and the
# binary) and the runtime packages the binary needs that such a system does not already have.
#   bench/installed_size.sh [--game PATH] [--assets DIR] [--list]
# The packages are those owning the libraries the binary loads (ldd), with everything they depend
# on (Depends and Pre-Depends; no Recommends or Suggests; the first of a choice of alternatives),
# less the same closure of a minimal system: every package of priority "required" and apt, as a
# minimal bootstrap of Debian installs. Sizes are the packages' Installed-Size in apt's lists, so
# run `apt-get update` once first. --list prints each package with its size.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
game="$here/build/release/app/piecewise"
assets="$here/build/release/assets"
list=""
while [ $# -gt 0 ]; do
    case "$1" in
        --game) game="$2"; shift 2 ;;
        --assets) assets="$2"; shift 2 ;;
        --list) list=1; shift ;;
        *) echo "usage: $0 [--game PATH] [--assets DIR] [--list]"; exit 2 ;;
    esac
done
[ -x "$game" ] || { echo "no game at $game (make build)"; exit 1; }
[ -d "$assets" ] || { echo "no asset tree at $assets (make build)"; exit 1; }
arch=$(dpkg --print-architecture)

# Every package reachable from the named ones through Depends and Pre-Depends.
closure() {
    local seen frontier next
    seen=$(printf '%s\n' "$@" | sort -u)
    frontier="$seen"
    while [ -n "$frontier" ]; do
        # apt-cache prints each package, then its dependencies; " |Depends:" starts or continues a
        # choice, whose first member is taken; a virtual package "<name>" is followed by the
        # packages that provide it, indented further, and the first of those is taken.
        # shellcheck disable=SC2086
        next=$(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks \
                   --no-replaces --no-enhances $frontier 2>/dev/null | awk '
            /^[^ ]/ { cont = 0; virtual = 0; next }
            /^ [ |](Pre)?Depends:/ {
                virtual = 0
                if (!cont) { if ($2 ~ /^</) virtual = 1; else print $2 }
                cont = ($1 ~ /^[|]/)
                next
            }
            /^    / { if (virtual) print $1; virtual = 0; next }
            { virtual = 0 }' | sed 's/:any$//' | sort -u)
        frontier=$(comm -13 <(echo "$seen") <(echo "$next") | grep -v '^$' || true)
        seen=$(printf '%s\n%s\n' "$seen" "$frontier" | grep -v '^$' | sort -u)
    done
    echo "$seen"
}

# The packages owning the binary's libraries.
libs=$(ldd "$game" | awk '/=> \// { print $3 }')
owners=$(for lib in $libs; do
    dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null || true
done | cut -d: -f1 | sort -u)

base_roots=$(apt-cache dumpavail | awk -v arch="$arch" '
    /^Package:/ { p = $2 } /^Architecture:/ { a = $2 }
    /^Priority: required/ { req[p] = 1 }
    /^$/ { if (p in req && (a == arch || a == "all")) print p; p = "" }' | sort -u)
base=$(closure $base_roots apt)
ours=$(closure $owners)
extra=$(comm -23 <(echo "$ours") <(echo "$base"))

# Installed-Size is in KiB.
sizes=$(for p in $extra; do
    kib=$(apt-cache show "$p" 2>/dev/null | awk '/^Installed-Size:/ { print $2; exit }')
    echo "${kib:-0} $p"
done | sort -rn)
packages_kib=$(echo "$sizes" | awk '{ s += $1 } END { print s + 0 }')
assets_bytes=$(du -sb "$assets" | cut -f1)
game_bytes=$(stat -c %s "$game")

if [ -n "$list" ]; then
    echo "Packages beyond a minimal system (KiB, name):"
    echo "$sizes" | sed 's/^/  /'
fi
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
echo "assets:   $(mb "$assets_bytes")  ($assets)"
echo "binary:   $(mb "$game_bytes")  ($game)"
echo "packages: $(mb $((packages_kib * 1024)))  ($(echo "$extra" | grep -c .) packages beyond a minimal Debian)"
echo "total:    $(mb $((assets_bytes + game_bytes + packages_kib * 1024)))"
