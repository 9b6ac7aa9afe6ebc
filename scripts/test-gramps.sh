#!/usr/bin/env bash
# A peer reads the GEDCOM export: converts the bundled sample, exports the
# database with kinloom-cli --export-gedcom, imports the export into a new
# Gramps family tree (Gramps from the Debian package, run without a display
# under a fresh HOME) and checks that Gramps's summary report counts as many
# individuals and families as the database holds.
#   bash scripts/test-gramps.sh build
# Takes about 5 s; the first run on a machine up to a minute (Gramps starting
# up twice with cold caches).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/test-gramps.sh <build-dir>}
cli=$build/bin/kinloom-cli
command -v gramps >/dev/null || { echo "test-gramps: gramps is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" --yes --program-dir "$work/program" --output "$work/tree.pdb" samples/sample.ged >/dev/null 2>&1 ||
  { echo "test-gramps: the sample did not convert" >&2; exit 1; }
"$cli" --export-gedcom "$work/tree.pdb" --output "$work/export.ged"

# The database's own counts, from its dump.
read -r individuals families < <("$cli" --dump "$work/tree.pdb" | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(d["appInfo"]["individualCount"], len(d["sections"][4]["entries"]))')

# Gramps keeps its trees and settings under HOME; a fresh one, writable and
# thrown away, and no display.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
gramps -y -C KTest -i "$work/export.ged" >"$work/import.log" 2>&1 ||
  { cat "$work/import.log" >&2; echo "test-gramps: Gramps could not import the export" >&2; exit 1; }
gramps -y -O KTest -a report -p "name=summary,off=txt,of=$work/summary.txt" >"$work/report.log" 2>&1 ||
  { cat "$work/report.log" >&2; echo "test-gramps: Gramps could not report on the tree" >&2; exit 1; }

got_individuals=$(sed -n 's/^ *Number of individuals: *\([0-9]*\).*/\1/p' "$work/summary.txt")
got_families=$(sed -n 's/^ *Number of families: *\([0-9]*\).*/\1/p' "$work/summary.txt")
echo "database: $individuals individuals, $families families; Gramps: ${got_individuals:-?} individuals, ${got_families:-?} families"
if [ "$got_individuals" != "$individuals" ] || [ "$got_families" != "$families" ]; then
  cat "$work/summary.txt" >&2
  echo "test-gramps: Gramps counts differ from the database" >&2
  exit 1
fi
echo "test-gramps: OK"
