#!/usr/bin/env bash
# The window benchmark: converts one generated GEDCOM file in the main window
# (offscreen, every box answered) and with kinloom-cli, in the same locale,
# and prints both times (the fastest of --repeat runs each) and their ratio.
# The window may take at most 10 % longer than the command line. The window's
# line also shows how often the run pumped the window's events and how often
# the window dispatched them; --pump-every-call gives the figures of a window
# that dispatches at every pump, for comparison.
#
#   bench/window-bench.sh [--people N] [--locale NAME] [--repeat N]
#                         [--pump-every-call] [--build-dir DIR] [--no-build]
#
# Build (RelWithDebInfo, with the window and the tests' window support, -j2
# at most) in build-window-bench/; the GEDCOM file (seed 1, ANSEL) is cached
# there.

set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BUILD_DIR:-$ROOT/build-window-bench}
PEOPLE=${PEOPLE:-100000}
LOCALE_NAME=${LOCALE_NAME:-en_US.UTF-8}
REPEAT=${REPEAT:-3}
PUMP_ARG=()
BUILD_IT=1
while [ $# -gt 0 ]; do
    case "$1" in
        --people) PEOPLE=$2; shift 2 ;;
        --locale) LOCALE_NAME=$2; shift 2 ;;
        --repeat) REPEAT=$2; shift 2 ;;
        --pump-every-call) PUMP_ARG=(--pump-every-call); shift ;;
        --build-dir) BUILD=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "window-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
BIN=$BUILD/bin
if [ "$BUILD_IT" = 1 ]; then
    echo "== building in $BUILD"
    mkdir -p "$BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BUILD/cmake.log" 2>&1 ||
        { cat "$BUILD/cmake.log" >&2; exit 1; }
    cmake --build "$BUILD" --target ui_window_bench kinloom-cli instaide gen_gedcom -j2 >"$BUILD/build.log" 2>&1 ||
        { tail -n 30 "$BUILD/build.log" >&2; exit 1; }
fi
ged=$(generated_gedcom "$BIN/gen_gedcom" "$BUILD/bench-data" "$PEOPLE" 1 ANSEL)
cat "$ged" >/dev/null
printf '== %s people: %s, %s, %s\n' "$PEOPLE" "$(basename "$ged")" "$LOCALE_NAME" "$(date '+%Y-%m-%d %H:%M')"

export LC_ALL=$LOCALE_NAME QT_QPA_PLATFORM=offscreen
window=$("$BIN/ui_window_bench" "${PUMP_ARG[@]}" "$ged" "$REPEAT")
sed 's/^/   /' <<<"$window"
window_s=$(sed -n 's/^window best: \([0-9.]*\) s.*/\1/p' <<<"$window")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli_s=""
for ((r = 1; r <= REPEAT; r++)); do
    rm -rf "$work/program" && mkdir -p "$work/program"
    start=$(date +%s.%N)
    "$BIN/kinloom-cli" --yes --program-dir "$work/program" --output "$work/out.pdb" "$ged" >/dev/null 2>&1
    t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')
    printf '   command line run %d: %s s\n' "$r" "$t"
    if [ -z "$cli_s" ] || awk -v a="$t" -v b="$cli_s" 'BEGIN { exit !(a < b) }'; then cli_s=$t; fi
done
printf '   command line best: %s s\n' "$cli_s"
awk -v w="$window_s" -v c="$cli_s" 'BEGIN { printf "   window / command line: %.2f (at most 1.10)\n", w / c }'
