#!/usr/bin/env bash
# Times the parse stage alone on large generated GEDCOM files and prints MB/s.
#
#   bench/parse_bench.sh [--people N] [--charsets "ANSEL UTF-8 ASCII"]
#                        [--repeats R] [--build-dir DIR] [--no-build]
#
# Builds the timing tool (bench/parse_bench.cpp) and the generator in
# release mode in their own build directory (-j2 at most), generates one file
# per character set (seed 1, cached) and runs the timing tool on each.

set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=$ROOT/build-parse-bench
PEOPLE=100000
CHARSETS="ANSEL UTF-8 ASCII"
REPEATS=3
BUILD_IT=1

while [ $# -gt 0 ]; do
    case "$1" in
        --people) PEOPLE=$2; shift 2 ;;
        --charsets) CHARSETS=$2; shift 2 ;;
        --repeats) REPEATS=$2; shift 2 ;;
        --build-dir) BUILD=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "parse_bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

TOOL=$BUILD/bin/parse_bench
if [ "$BUILD_IT" = 1 ]; then
    echo "== building the timing tool and the generator (release) in $BUILD"
    bench_build "$BUILD" parse-bench parse_bench gen_gedcom
fi

for charset in $CHARSETS; do
    file=$(generated_gedcom "$BUILD/bin/gen_gedcom" "$BUILD/bench-data" "$PEOPLE" 1 "$charset")
    echo "== $charset"
    "$TOOL" "$file" "$REPEATS"
done
