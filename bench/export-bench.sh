#!/usr/bin/env bash
# The GEDCOM export benchmark: converts a generated GEDCOM file of PEOPLE
# people (100,000 by default; seed 1, ANSEL), then times kinloom-cli
# --export-gedcom on its database and prints the wall and processor time,
# the peak resident memory and the size of the export. With --round-trip it
# also converts the export, exports that database and checks that the two
# exports are the same (but for the HEAD's FILE line).
#
#   bench/export-bench.sh [--people N] [--round-trip] [--build-dir DIR] [--no-build]
#
# Release build in build-release/ (shared with bench/run.sh, -j2 at most);
# the GEDCOM file and its database are cached there (as bench/view-bench.sh).

set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BUILD_DIR:-$ROOT/build-release}
PEOPLE=${PEOPLE:-100000}
BUILD_IT=1
ROUND_TRIP=0
while [ $# -gt 0 ]; do
    case "$1" in
        --people) PEOPLE=$2; shift 2 ;;
        --round-trip) ROUND_TRIP=1; shift ;;
        --build-dir) BUILD=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "export-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
BIN=$BUILD/bin
DATA=$BUILD/bench-data
mkdir -p "$DATA"
if [ "$BUILD_IT" = 1 ]; then
    echo "== building release binaries in $BUILD"
    bench_build "$BUILD" bench gen_gedcom kinloom-cli instaide
fi

ged=$(generated_gedcom "$BIN/gen_gedcom" "$DATA" "$PEOPLE" 1 ANSEL)
pdb=$(converted_database "$BIN/kinloom-cli" "$ged")
printf '== %s people: %s (%.1f MB)\n' "$PEOPLE" "$(basename "$pdb")" "$(awk -v b="$(stat -c %s "$pdb")" 'BEGIN { print b / 1e6 }')"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# The database is read once beforehand: the figures are those of a file in
# the page cache, as right after a conversion.
cat "$pdb" >/dev/null
work=$(mktemp -d)
time_file=$work/time
trap 'rm -rf "$work"' EXIT
report() {
    awk '/Elapsed \(wall clock\)/ { w = $NF } /User time|System time/ { c += $NF }
         /Maximum resident set size/ { m = $NF / 1024 }
         END { printf "   %s wall, cpu %.2f s, peak resident memory %.1f MB\n", w, c, m }' "$1"
}

echo "-- kinloom-cli --export-gedcom"
/usr/bin/time -v -o "$time_file" "$BIN/kinloom-cli" --export-gedcom "$pdb" --output "$work/e1.ged" 2>"$work/left-out"
report "$time_file"
printf '   %.1f MB of GEDCOM, %s lines, %s references left out\n' \
    "$(awk -v b="$(stat -c %s "$work/e1.ged")" 'BEGIN { print b / 1e6 }')" "$(wc -l <"$work/e1.ged")" \
    "$(wc -l <"$work/left-out")"

if [ "$ROUND_TRIP" = 1 ]; then
    echo "-- the export converted again"
    /usr/bin/time -v -o "$time_file" "$BIN/kinloom-cli" --program-dir "$work/program" --output "$work/d2.pdb" \
        --no "$work/e1.ged" >/dev/null 2>&1 || { echo "the conversion of the export failed" >&2; exit 1; }
    report "$time_file"
    "$BIN/kinloom-cli" --export-gedcom "$work/d2.pdb" --output "$work/e2.ged" 2>/dev/null
    if cmp -s <(grep -v '^1 FILE ' "$work/e1.ged") <(grep -v '^1 FILE ' "$work/e2.ged"); then
        echo "   the second export is the same as the first"
    else
        echo "   the second export differs from the first:"
        diff <(grep -v '^1 FILE ' "$work/e1.ged") <(grep -v '^1 FILE ' "$work/e2.ged") | head -20
        exit 1
    fi
fi
