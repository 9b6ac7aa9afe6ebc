#!/usr/bin/env bash
# The viewer benchmark: opens the database of a generated GEDCOM file the
# way kinloom-view does (header and record list, the count of every section
# for the status bar, the first screen of the name index, the first
# person's page) and prints the time and the peak resident memory; then the
# work that only runs on request (search, the whole index, every record
# checked, the Problems list) and kinloom-cli --dump of the whole database.
#
#   bench/view-bench.sh [--people N] [--build-dir DIR] [--no-build]
#
# Release build in build-release/ (shared with bench/run.sh, -j2 at most);
# the GEDCOM file (seed 1, ANSEL) and its database are cached there.

set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BUILD_DIR:-$ROOT/build-release}
PEOPLE=${PEOPLE:-100000}
BUILD_IT=1
while [ $# -gt 0 ]; do
    case "$1" in
        --people) PEOPLE=$2; shift 2 ;;
        --build-dir) BUILD=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "view-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
BIN=$BUILD/bin
DATA=$BUILD/bench-data
mkdir -p "$DATA"
if [ "$BUILD_IT" = 1 ]; then
    echo "== building release binaries in $BUILD"
    bench_build "$BUILD" bench gen_gedcom kinloom-cli instaide view_bench
fi

ged=$(generated_gedcom "$BIN/gen_gedcom" "$DATA" "$PEOPLE" 1 ANSEL)
pdb=$(converted_database "$BIN/kinloom-cli" "$ged")
printf '== %s people: %s (%.1f MB)\n' "$PEOPLE" "$(basename "$pdb")" "$(awk -v b="$(stat -c %s "$pdb")" 'BEGIN { print b / 1e6 }')"

# The file is read once beforehand, so the figures are those of a database
# in the page cache, as right after a conversion.
cat "$pdb" >/dev/null
peak() { awk '/Maximum resident set size/ { printf "%.1f MB", $NF / 1024 }' "$1"; }
time_file=$(mktemp)
trap 'rm -f "$time_file"' EXIT

echo "-- opening and showing the index"
/usr/bin/time -v -o "$time_file" "$BIN/view_bench" "$pdb" open
echo "   process peak resident memory: $(peak "$time_file")"
echo "-- on request"
/usr/bin/time -v -o "$time_file" "$BIN/view_bench" "$pdb" all | sed -n '/^search/,$p'
echo "   process peak resident memory: $(peak "$time_file")"
echo "-- kinloom-cli --dump"
/usr/bin/time -v -o "$time_file" "$BIN/kinloom-cli" --dump "$pdb" | wc -c | awk '{ printf "   %.1f MB of JSON", $1 / 1e6 }'
awk '/Elapsed \(wall clock\)/ { printf " in %s wall", $NF } /User time|System time/ { c += $NF } END { printf ", cpu %.2f s", c }' "$time_file"
echo ", peak $(peak "$time_file")"
