#!/usr/bin/env bash
# The README's first command: installs what is missing, builds the command
# line, registers a demo HotSync user in a demo Palm Desktop folder inside the
# build tree and converts the bundled sample GEDCOM file for that user.
# JOBS=N limits the parallel build (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"${JOBS:-$(nproc)}" --target kinloom-cli instapp instaide

demo="$PWD/build/demo"
export KINLOOM_PALM_DESKTOP="$demo/Palm Desktop"
mkdir -p "$demo/program"
build/bin/instapp add-user "Demo User" >/dev/null

# --yes: replace the database a previous demo left waiting, and show the
# sample's data warnings.
queued=$(build/bin/kinloom-cli --program-dir "$demo/program" --user "Demo User" --yes samples/sample.ged)

echo
echo "Database queued for the HotSync user \"Demo User\": $queued"
echo "Waiting in that user's Install folder:"
build/bin/instapp list "Demo User" | sed 's/^/  /'
echo "Run log: $demo/program/Logfile.txt"
