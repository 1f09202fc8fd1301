#!/bin/sh
# Bad command lines and a missing first scene: each must end the game at once with a non-zero
# exit and exactly one line on stderr that names the problem. Damaged preference files: the game
# plays, with one line that says where the old file was kept. Usage: bad_command_lines.sh GAME
game="$1"
prefs="${TMPDIR:-/tmp}/piecewise-cli-$$"
trap 'rm -rf "$prefs"' EXIT
failures=0
tried=0

# judge PLAYS PATTERN WHAT: counts the run whose exit is in $rc and stderr in $err. It passes when
# the exit is 0 exactly when PLAYS is 1 and stderr is one line matching PATTERN; WHAT names it.
judge() {
    tried=$((tried + 1))
    lines=$(printf '%s\n' "$err" | grep -c .)
    if [ $((rc == 0)) -ne "$1" ] || [ "$lines" -ne 1 ] || ! printf '%s\n' "$err" | grep -q -- "$2"; then
        echo "FAIL: $3 -> exit $rc, $lines lines:"
        printf '%s\n' "$err" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

# expect PATTERN ARGS...: the run fails, prints one line, and the line matches PATTERN.
expect() {
    pattern="$1"
    shift
    err=$("$game" --headless --prefs "$prefs" --frames 1 "$@" 2>&1 >/dev/null)
    rc=$?
    judge 0 "$pattern" "$*"
}

size="--size wants WxH"
expect "$size" --size 100x100junk
expect "$size" --size 0x0
expect "$size" --size 0x720
expect "$size" --size -1280x720
expect "$size" --size 1280x-720
expect "$size" --size 1x1
expect "$size" --size 100000x720
expect "$size" --size 1280x8193
expect "$size" --size 99999999999999999999x720
expect "$size" --size 1280
expect "$size" --size 1280x
expect "$size" --size x720
expect "$size" --size " 1280x720"
expect "$size" --size 1280X720
expect "$size" --size ""
expect "--size needs a value" --size
expect "--size needs a value" --size --autoplay
expect "--scene needs a value" --scene --autoplay
expect "--frames needs a value" --frames
expect "--frames wants a whole number" --frames -1
expect "--frames wants a whole number" --frames 10x
expect "--dt wants seconds" --dt 0
expect "--dt wants seconds" --dt -0.5
expect "--dt wants seconds" --dt 0.1s
expect "--dt wants seconds" --dt nan
expect "--dt wants seconds" --dt inf
expect "--seed wants a whole number" --seed 4294967296
expect "--seed wants a whole number" --seed -3
expect "--renderer wants" --renderer fast
expect "unknown flag" --size=1280x720
expect "no such file" --scene no_such_scene

# plays SETUP PATTERN: with the preference folder made by SETUP, the game runs its frames and exits
# 0, with exactly one log line, matching PATTERN.
plays() {
    rm -rf "$prefs"
    mkdir -p "$prefs"
    eval "$1"
    err=$("$game" --headless --prefs "$prefs" --frames 5 2>&1 >/dev/null)
    rc=$?
    judge 1 "$2" "preferences from '$1'"
}

plays 'head -c 3000 /dev/urandom > "$prefs/prefs.txt"' "kept as .*prefs.txt.corrupt-"
plays 'printf "piecewise-prefs 1\nf PuzzleCompleted 4\n" > "$prefs/prefs.txt"' "a copy is kept"
plays 'printf "piecewise-prefs 1\nf MusicVolume nan\n" > "$prefs/prefs.txt"' "kept as"
plays 'mkdir -p "$prefs/prefs.txt/inside"' "kept as"

echo "bad command lines and preference files: $tried tried, $failures failed"
[ "$failures" -eq 0 ]
