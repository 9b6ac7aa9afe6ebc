#!/usr/bin/env bash
# The sort benchmark.
#
# Builds a release sort_bench in its own build directory, then sorts
# generated individual files of 10,000, 100,000 and 300,000 lines with the
# sort stage, each in a process of its own, and prints per file the time
# (wall clock and processor), the lines per second and the peak resident
# memory, so that the growth with the size shows.
#
#   bench/sort-bench.sh [--sizes "10000 100000 300000"] [--locale NAME]
#                       [--cascade "10000 30000 100000"] [--build-dir DIR]
#                       [--no-build] [--check]
#
# --locale   the locale the comparison follows (default en_US.UTF-8 when
#            installed, else C); "C" measures the byte comparison.
# --cascade  also sorts files of these sizes with the cascade of passes
#            (each pass re-merging the whole result so far), for comparison;
#            it grows with the square of the size, so keep the sizes small.
# --check    reads every sorted file back and verifies its order.
# The build uses -j2 at most.

set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BUILD_DIR:-$ROOT/build-sort-bench}
SIZES="10000 100000 300000"
CASCADE=""
LOCALE_NAME=""
BUILD_IT=1
CHECK=""

while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) SIZES=$2; shift 2 ;;
        --cascade) CASCADE=$2; shift 2 ;;
        --locale) LOCALE_NAME=$2; shift 2 ;;
        --build-dir) BUILD=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        --check) CHECK=--check; shift ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "sort-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

if [ -z "$LOCALE_NAME" ]; then
    if locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then LOCALE_NAME=en_US.UTF-8; else LOCALE_NAME=C; fi
fi

if [ "$BUILD_IT" = 1 ]; then
    echo "== building a release sort_bench in $BUILD"
    bench_build "$BUILD" sort-bench sort_bench
fi
BENCH=$BUILD/bin/sort_bench
[ -x "$BENCH" ] || { echo "sort-bench.sh: $BENCH is missing" >&2; exit 1; }

WORK=$(mktemp -d /tmp/kinloom-sort-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

echo "== $(date '+%Y-%m-%d %H:%M'), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), locale $LOCALE_NAME"
status=0
for n in $SIZES; do
    LC_ALL=$LOCALE_NAME "$BENCH" --dir "$WORK" $CHECK "$n" || status=1
done
for n in $CASCADE; do
    LC_ALL=$LOCALE_NAME "$BENCH" --dir "$WORK" --schedule cascade $CHECK "$n" || status=1
done
exit $status
