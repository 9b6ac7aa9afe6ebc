#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of seconds.
#   bash scripts/fuzz.sh            # 60 s per harness
#   bash scripts/fuzz.sh 3600       # an hour per harness, by hand
# New inputs found go to build-fuzz/corpus-<harness>; crashes to build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKINLOOM_FUZZ=ON -DKINLOOM_BUILD_TESTS=OFF -DKINLOOM_BUILD_UI=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_parse fuzz_convert
mkdir -p build-fuzz/findings
status=0
for harness in fuzz_parse fuzz_convert; do
  corpus=build-fuzz/corpus-$harness
  mkdir -p "$corpus"
  cp -n fuzz/corpus/* "$corpus"/ 2>/dev/null || true
  echo "== $harness for ${seconds}s"
  if ! build-fuzz/bin/$harness -max_total_time="$seconds" -max_len=65536 -timeout=20 \
       -rss_limit_mb=2048 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 \
       "$corpus" fuzz/corpus 2>build-fuzz/$harness.log; then
    status=1
    tail -n 40 build-fuzz/$harness.log
  else
    grep -E 'stat::number_of_executed_units|Done' build-fuzz/$harness.log | tail -n 2
  fi
done
exit $status
