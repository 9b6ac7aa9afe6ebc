#!/usr/bin/env bash
# Lists every function in src/ longer than the limit (120 lines, from the
# line of its name to its closing brace) and exits 1 when there is one.
#
#   scripts/function-size.sh [--limit N] [DIR...]
#
# The scan reads the sources with universal-ctags, so it needs no build and
# takes well under a second. A lambda counts as part of the function that
# holds it. A function that is a data table and nothing else may be let off
# by a comment line "// function-size: data table" directly above its first
# line.

set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LIMIT=120
DIRS=()
while [ $# -gt 0 ]; do
    case "$1" in
        --limit) LIMIT=$2; shift 2 ;;
        -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "function-size.sh: unknown argument $1" >&2; exit 2 ;;
        *) DIRS+=("$1"); shift ;;
    esac
done
[ ${#DIRS[@]} -gt 0 ] || DIRS=(src)

if ! ctags --version 2>/dev/null | grep -q 'Universal Ctags'; then
    echo "function-size.sh: needs universal-ctags (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

cd "$ROOT"
# One line per function: its length, file:line and name; lambdas (named
# __anon... by ctags) are left to their enclosing function.
offenders=$(
    ctags -R --languages=C++ --kinds-C++=f --fields=+ne -o - "${DIRS[@]}" |
        awk -F'\t' -v limit="$LIMIT" '
            $1 ~ /^__anon/ { next }
            {
                first = 0; last = 0
                for (i = 4; i <= NF; i++) {
                    if ($i ~ /^line:/) first = substr($i, 6) + 0
                    if ($i ~ /^end:/) last = substr($i, 5) + 0
                }
                if (first > 0 && last - first + 1 > limit) print last - first + 1 "\t" $2 "\t" first "\t" $1
            }' |
        while IFS=$'\t' read -r lines file first name; do
            if [ "$first" -gt 1 ] &&
                sed -n "$((first - 1))p" "$file" | grep -q '^[[:space:]]*// function-size: data table'; then
                continue
            fi
            printf '%s\t%s:%s\t%s\n' "$lines" "$file" "$first" "$name"
        done | sort -t$'\t' -k1,1nr
)

if [ -n "$offenders" ]; then
    echo "Functions over $LIMIT lines:"
    awk -F'\t' '{ printf "  %5d lines  %s  %s\n", $1, $2, $3 }' <<<"$offenders"
    exit 1
fi
echo "No function over $LIMIT lines."
