#!/usr/bin/env bash
# The viewer's worst-case pages: writes databases made to be costly (100,000
# notes whose ids share one string hash, beside ordinary ids; an event named
# 2,000 and 32,000 times that cites one source as often; 10,000 distinct
# events each citing the same 300 citations; a 64 MB note flood), then opens
# each as kinloom-view does and builds its costliest page and the Problems
# list, printing the time, the entries read and the peak resident memory.
#
#   bench/page-bench.sh [--build-dir DIR] [--no-build]
#
# Release build in build-release/ (shared with bench/run.sh, -j2 at most);
# the databases are written to build-release/bench-data/floods/.

set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BUILD_DIR:-$ROOT/build-release}
BUILD_IT=1
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) BUILD=$2; shift 2 ;;
        --no-build) BUILD_IT=0; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "page-bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
BIN=$BUILD/bin
DATA=$BUILD/bench-data/floods
mkdir -p "$DATA"
if [ "$BUILD_IT" = 1 ]; then
    echo "== building release binaries in $BUILD"
    bench_build "$BUILD" page page_bench
fi
"$BIN/page_bench" --write "$DATA" >/dev/null

peak() { awk '/Maximum resident set size/ { printf "%.1f MB", $NF / 1024 }' "$1"; }
time_file=$(mktemp)
trap 'rm -f "$time_file"' EXIT
for name in notes-ordinary-100k notes-colliding-100k refs-2000x2000 refs-32000x32000 cross-10000x300 \
        notes-colliding-64mb; do
    pdb=$DATA/$name.pdb
    cat "$pdb" >/dev/null
    printf '== %s (%.2f MB)\n' "$name" "$(awk -v b="$(stat -c %s "$pdb")" 'BEGIN { print b / 1e6 }')"
    /usr/bin/time -v -o "$time_file" "$BIN/page_bench" "$pdb"
    echo "   process peak resident memory: $(peak "$time_file")"
done
