#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, and checks
# that Gramps reads the GEDCOM export (scripts/test-gramps.sh), and the staged
# installation and the Debian package (scripts/test-packaging.sh).
# Then the core, the command-line tools and the tests are built again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (the same build holds the
# fuzz harnesses), the tests run there, and each fuzz harness runs for a
# bounded time (FUZZ_SECONDS, 40 by default; 0 skips fuzzing).
#   SANITIZE=0 bash scripts/test-all.sh     # only the normal build and tests
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
[ -n "${JOBS:-}" ] || [ "$jobs" -le 2 ] || jobs=2
bash scripts/install-deps.sh

# No function of src/ grows past 120 lines (data tables aside).
bash scripts/function-size.sh

start=$SECONDS
# The /usr prefix: the same build is staged and packaged below.
# The test sources build without optimisation or debug information: they
# spend their time in the core, which builds as configured.
test_flags=${KINLOOM_TEST_FLAGS--O0 -g0}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINLOOM_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
  "-DKINLOOM_TEST_FLAGS=$test_flags"
cmake --build build -j"$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$jobs"
echo "== normal build and tests: $((SECONDS - start)) s"

start=$SECONDS
# A peer reads the GEDCOM export: Gramps imports the sample's export.
bash scripts/test-gramps.sh build
echo "== Gramps reads the export: $((SECONDS - start)) s"

start=$SECONDS
bash scripts/test-packaging.sh build
echo "== installation and package: $((SECONDS - start)) s"

[ "${SANITIZE:-1}" != 0 ] || exit 0

# Any sanitizer report ends the program that made it, so the test or the
# fuzz run fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
start=$SECONDS
# -O1 with line tables only: quicker to build, and the level the sanitizers
# are meant for. The benchmark tools and their generator's tests are built
# and run in the normal build only.
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" \
  -DKINLOOM_SANITIZE=ON -DKINLOOM_FUZZ=ON -DKINLOOM_BUILD_UI=OFF -DKINLOOM_BUILD_BENCH=OFF -DKINLOOM_WERROR=ON \
  "-DKINLOOM_TEST_FLAGS=$test_flags"
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
echo "== sanitizer build and tests: $((SECONDS - start)) s"

start=$SECONDS
bash scripts/fuzz.sh "${FUZZ_SECONDS:-40}" build-sanitize
echo "== fuzzing: $((SECONDS - start)) s"
