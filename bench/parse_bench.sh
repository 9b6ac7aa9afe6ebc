#!/usr/bin/env bash
# Times the parse stage alone on large generated GEDCOM files and prints MB/s.
#
#   bench/parse_bench.sh [--people N] [--charsets "ANSEL UTF-8 ASCII"]
#                        [--repeats R] [--build-dir DIR] [--no-build]
#
# Builds the conversion core and the generator in release mode in their own
# build directory (-j2 at most), compiles bench/parse_bench.cpp against the
# core, generates one file per character set (cached) and runs the timing
# tool on each.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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

mkdir -p "$BUILD"
TOOL=$BUILD/bin/parse_bench
if [ "$BUILD_IT" = 1 ]; then
    echo "== building the core and the generator (release) in $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKINLOOM_BUILD_TESTS=OFF -DKINLOOM_BUILD_UI=OFF >"$BUILD/parse-bench-cmake.log" 2>&1 ||
        { cat "$BUILD/parse-bench-cmake.log" >&2; exit 1; }
    cmake --build "$BUILD" --target kinloom_core gen_gedcom -j2 >"$BUILD/parse-bench-build.log" 2>&1 ||
        { tail -30 "$BUILD/parse-bench-build.log" >&2; exit 1; }
    mkdir -p "$BUILD/bin"
    # shellcheck disable=SC2046
    c++ -std=c++20 -O2 -Wall -Wextra -I"$ROOT/src" "$ROOT/bench/parse_bench.cpp" \
        "$BUILD/libkinloom_core.a" $(pkg-config --libs icu-i18n icu-uc) -ldl -o "$TOOL"
fi

DATA=$BUILD/bench-data
mkdir -p "$DATA"
for charset in $CHARSETS; do
    file=$DATA/people-$PEOPLE-$charset.ged
    if [ ! -s "$file" ]; then
        echo "== generating $PEOPLE people ($charset)"
        "$BUILD/bin/gen_gedcom" --people "$PEOPLE" --output "$file" --charset "$charset"
    fi
    echo "== $charset"
    "$TOOL" "$file" "$REPEATS"
done
