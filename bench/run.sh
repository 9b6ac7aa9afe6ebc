#!/usr/bin/env bash
# The conversion benchmark.
#
# Builds a release binary in its own build directory, generates GEDCOM files
# of 10,000, 100,000 and 200,000 people (cached in the build directory),
# converts each with kinloom-cli in each locale (the sort collates by the
# user's locale: C compares bytes, the others go through ICU) and prints, per
# file and locale: the total time, the time of every stage and pass, MB/s,
# peak resident memory, the database size, and the ratio of the total to the
# floor loop (a plain fgets loop that splits every line into level, tag and
# value, best of three) run on the same file just before.
#
#   bench/run.sh [--sizes "10000 100000 200000"] [--locales "C en_US.UTF-8"]
#                [--repeat N] [--seed N] [--build-dir DIR]
#                [--charset ANSEL|UTF-8|ASCII] [--no-build] [--keep]
#
# The pass DBCombFiles streams the combined lines into the database writer, so
# its time holds the packing of the records and the rewrite of the individual
# file, whose lines go straight into it (DBSubRefNo's holds the family rewrite
# and the numbering of the citations); MakePDB's is what is left once
# the stream has ended (the header and record list, and moving the records
# should their count come out other than counted).
#
# --repeat N converts each file N times per locale and keeps the fastest run.
# Environment: SIZES, LOCALES, REPEAT, SEED, BUILD_DIR, CHARSET do the same as
# the options; KINLOOM_CLI names another converter binary to measure.
# The build uses -j2 at most.

set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BUILD_DIR:-$ROOT/build-release}
SIZES=${SIZES:-"10000 100000 200000"}
LOCALES=${LOCALES:-"C en_US.UTF-8"}
REPEAT=${REPEAT:-1}
SEED=${SEED:-1}
CHARSET=${CHARSET:-ANSEL}
BUILD_IT=1
KEEP=0

while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) SIZES=$2; shift 2 ;;
        --locales) LOCALES=$2; shift 2 ;;
        --repeat) REPEAT=$2; shift 2 ;;
        --seed) SEED=$2; shift 2 ;;
        --build-dir) BUILD=$2; shift 2 ;;
        --charset) CHARSET=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        --keep) KEEP=1; shift ;;
        -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

BIN=$BUILD/bin
DATA=$BUILD/bench-data
mkdir -p "$DATA"

if [ "$BUILD_IT" = 1 ]; then
    echo "== building release binaries in $BUILD"
    bench_build "$BUILD" bench gen_gedcom floor_loop
    # The converter may not build while other work is under way; the
    # generator and the floor loop still run then.
    if ! bench_build "$BUILD" bench-cli kinloom-cli instaide 2>/dev/null; then
        echo "   (kinloom-cli did not build; see $BUILD/bench-cli-build.log)"
    fi
fi

CLI=${KINLOOM_CLI:-$BIN/kinloom-cli}
HAVE_CLI=0
[ -x "$CLI" ] && HAVE_CLI=1
OPTS=()
if [ "$HAVE_CLI" = 1 ]; then
    help=$("$CLI" --help 2>&1 || true)
    for opt in --output --program-dir --yes --timings; do
        if grep -q -- "$opt" <<<"$help"; then
            OPTS+=("$opt")
        else
            echo "   (kinloom-cli has no $opt option yet)"
        fi
    done
fi
has_opt() { local o; for o in "${OPTS[@]}"; do [ "$o" = "$1" ] && return 0; done; return 1; }

# Seconds from /usr/bin/time's "h:mm:ss" or "m:ss.ss".
clock_seconds() {
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s }' <<<"$1"
}

SUMMARY=()
ROW='%8s %-12s %6s %9s %8s %8s %6s %6s %7s %7s %7s  %s'
SCRATCH_ROOT=$(mktemp -d "$BUILD/bench-run.XXXXXX")
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$SCRATCH_ROOT"; }
trap cleanup EXIT

for n in $SIZES; do
    ged=$(generated_gedcom "$BIN/gen_gedcom" "$DATA" "$n" "$SEED" "$CHARSET")
    bytes=$(stat -c %s "$ged")
    lines=$(wc -l <"$ged")
    mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')

    # Floor loop: best of three reads (the first also fills the page cache).
    floor_line=$("$BIN/floor_loop" "$ged" 3)
    floor_s=$(sed -n 's/.* MB, \([0-9.]*\) s,.*/\1/p' <<<"$floor_line")
    floor_rate=$(sed -n 's/.* s, \([0-9]*\) MB\/s.*/\1/p' <<<"$floor_line")
    floor_cpu=$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' <<<"$floor_line")

    printf '\n== %s people: %s (%s MB, %s lines)\n' "$n" "$(basename "$ged")" "$mb" "$lines"
    printf '   %-28s %9.3f s  %7s MB/s  cpu %.3f s\n' "floor loop" "$floor_s" "$floor_rate" "$floor_cpu"

    if [ "$HAVE_CLI" = 0 ]; then
        echo "   (no kinloom-cli: conversion skipped)"
        SUMMARY+=("$(printf "$ROW" "$n" "-" "$mb" "$lines" "$floor_s" "-" "-" "-" "-" "-" "-" "no converter")")
        continue
    fi

    for loc in $LOCALES; do
        # An uninstalled locale would leave the converter in C.
        if [ "$loc" != C ] && ! locale -a 2>/dev/null | grep -qix "${loc/UTF-8/utf8}"; then
            printf '   -- %s is not installed (scripts/install-deps.sh generates it): skipped\n' "$loc"
            continue
        fi
        work=$SCRATCH_ROOT/$n/$loc
        mkdir -p "$work/program"
        out=$work/GenDB-Lore.pdb
        args=()
        has_opt --output && args+=(--output "$out")
        has_opt --program-dir && args+=(--program-dir "$work/program")
        has_opt --yes && args+=(--yes)
        has_opt --timings && args+=(--timings)
        args+=("$ged")

        # The fastest of REPEAT runs, its time, messages and database kept.
        best=""
        for ((r = 1; r <= REPEAT; r++)); do
            rm -rf "$work/program" "$out" && mkdir -p "$work/program"
            set +e
            LC_ALL=$loc /usr/bin/time -v -o "$work/try.txt" "$CLI" "${args[@]}" >"$work/try-out.txt" 2>"$work/try-err.txt"
            status=$?
            set -e
            t=$(clock_seconds "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/try.txt")")
            if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=$t
                best_status=$status
                mv "$work/try.txt" "$work/time.txt"
                mv "$work/try-out.txt" "$work/stdout.txt"
                mv "$work/try-err.txt" "$work/stderr.txt"
            fi
        done
        status=$best_status

        wall=$(clock_seconds "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time.txt")")
        cpu=$(awk '/User time \(seconds\)|System time \(seconds\)/ { s += $NF } END { printf "%.3f", s }' "$work/time.txt")
        cpu_ratio=$(awk -v t="$cpu" -v f="$floor_cpu" 'BEGIN { if (f > 0) printf "%.1f", t / f; else print "-" }')
        rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
        rss_mb=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
        rate=$(awk -v b="$bytes" -v s="$wall" 'BEGIN { if (s > 0) printf "%.1f", b / 1e6 / s; else print "-" }')
        ratio=$(awk -v t="$wall" -v f="$floor_s" 'BEGIN { if (f > 0) printf "%.1f", t / f; else print "-" }')
        records=-
        if [ -f "$out" ]; then
            db_mb=$(awk -v b="$(stat -c %s "$out")" 'BEGIN { printf "%.2f", b / 1e6 }')
            # The record count: a big-endian 16-bit number at offset 76 of the header.
            records=$(od -An -j76 -N2 -tu1 "$out" | awk '{ print $1 * 256 + $2 }')
        else
            db_mb=-
        fi
        state=ok
        [ "$status" = 0 ] || state="exit $status"

        printf '   -- %s\n' "$loc"
        printf '   %-28s %9.3f s  %7s MB/s  %sx floor  (%s)\n' "conversion total" "$wall" "$rate" "$ratio" "$state"
        printf '   %-28s %9.3f s            %sx floor cpu\n' "conversion cpu (user+sys)" "$cpu" "$cpu_ratio"
        # Stage and pass times, as kinloom-cli --timings prints them to stderr:
        # one line per stage or pass with a name and a number of seconds (wall),
        # and "cpu" and the processor seconds when the converter gives them.
        awk '
            {
                line = $0
                cpu = ""
                if (match(line, /cpu +[0-9]+\.[0-9]+ *s/)) {
                    cpu = substr(line, RSTART, RLENGTH); gsub(/cpu +| *s$/, "", cpu)
                    line = substr(line, 1, RSTART - 1)
                }
                if (match(line, /[0-9]+\.[0-9]+ *s( |$)/) == 0 && match(line, /[0-9]+\.[0-9]+$/) == 0) next
                secs = substr(line, RSTART, RLENGTH); sub(/ *s *$/, "", secs)
                name = substr(line, 1, RSTART - 1)
                indent = match(name, /[^ ]/) > 1 ? "  " : ""
                gsub(/^[ \t]+|[ \t:=]+$/, "", name)
                if (name == "") next
                if (cpu != "") printf "     %-26s %9.3f s  cpu %7.3f s\n", indent name, secs, cpu
                else printf "     %-26s %9.3f s\n", indent name, secs
            }' "$work/stderr.txt"
        printf '   %-28s %9s MB\n' "peak resident memory" "$rss_mb"
        printf '   %-28s %9s MB  %s records\n' "database" "$db_mb" "$records"
        if [ "$status" != 0 ]; then
            echo "   the converter's messages (last 12 lines, timings left out):"
            cat "$work/stdout.txt" "$work/stderr.txt" | grep -v -E '^ *[A-Za-z]+ +[0-9]+\.[0-9]+ s( +cpu +[0-9.]+ s)?$' |
                grep -v '^[[:space:]]*$' | tail -n 12 | sed 's/^/     /'
        fi
        SUMMARY+=("$(printf "$ROW" "$n" "$loc" "$mb" "$lines" "$floor_s" "$wall" "$rate" "$ratio" "$cpu_ratio" "$rss_mb" "$db_mb" "$state")")
    done
done

echo
printf "$ROW\n" people locale MB lines "floor s" "total s" "MB/s" ratio "cpu rat" "RSS MB" "db MB" status
for row in "${SUMMARY[@]}"; do echo "$row"; done
