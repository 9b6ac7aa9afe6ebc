#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of seconds.
#   bash scripts/fuzz.sh                  # 60 s per harness, in build-fuzz
#   bash scripts/fuzz.sh 3600             # an hour per harness, by hand
#   bash scripts/fuzz.sh 60 build-dir     # a build folder already configured with
#                                         # KINLOOM_FUZZ=ON (CI's sanitizer build)
# New inputs found go to <build>/corpus-<harness>; findings to <build>/findings.
# A crash, a sanitizer report or a hang (one input running longer than
# FUZZ_TIMEOUT seconds, 120 by default) fails the script; running out of
# memory only warns: it is the harness's limit, not a fault of the converter.
# Keep each finding as a file in fuzz/corpus/ (fuzz/corpus-pdb/ for the
# database reader's harness) so that every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
[ "$seconds" -gt 0 ] || exit 0
jobs=${JOBS:-$(nproc)}
[ -n "${JOBS:-}" ] || [ "$jobs" -le 2 ] || jobs=2
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/install-deps.sh
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKINLOOM_FUZZ=ON -DKINLOOM_BUILD_TESTS=OFF -DKINLOOM_BUILD_UI=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target fuzz_parse fuzz_convert fuzz_read
# Each input is converted in a scratch folder under TMPDIR; a memory-backed
# one makes the harnesses about twice as fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$build/findings"
status=0
for harness in fuzz_parse fuzz_convert fuzz_read; do
  corpus=$build/corpus-$harness
  # The GEDCOM harnesses start from GEDCOM files, the reader's from databases.
  flags=(-dict=fuzz/gedcom.dict)
  seeds=fuzz/corpus
  if [ "$harness" = fuzz_read ]; then flags=(); seeds=fuzz/corpus-pdb; fi
  mkdir -p "$corpus"
  echo "== $harness for ${seconds}s"
  log=$build/$harness.log
  rc=0
  "$build/bin/$harness" -max_total_time="$seconds" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-120}" \
      -rss_limit_mb=3072 -malloc_limit_mb=3072 -use_value_profile=1 \
      -artifact_prefix="$build/findings/" -print_final_stats=1 \
      "${flags[@]}" "$corpus" "$seeds" >"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    grep -E 'stat::number_of_executed_units|Done' "$log" | tail -n 2
  elif grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then
    echo "warning: $harness ran out of memory (input kept in $build/findings/)"
    grep -E 'out-of-memory|Test unit written' "$log" | tail -n 2
  else
    status=1
    echo "$harness failed (exit $rc):"
    tail -n 60 "$log"
  fi
done
exit $status
