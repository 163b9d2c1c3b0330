#!/bin/sh
# The one command that passes all tests:
#   0. the layout of every C and C++ file against .clang-format
#      (tools/format-check.sh, clang-format 14);
#   1. the Windows stubs (cross build with mingw-w64) and the host tools;
#   2. the host build with warnings as errors: Linux stubs, tools, every test
#      (unit, formats, Linux end to end, Wine end to end, fuzz smoke runs);
#   3. the whole host test suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer, but for the Wine tests (they run the
#      cross-built stubs, which the sanitizers do not reach) and the big
#      archives (label big: several GB written per test, once is enough);
#   4. a smoke run of every libFuzzer target (clang, ASan, UBSan): its saved
#      reproducers, then some seconds of fuzzing from the fixture seeds. The
#      long campaign is fuzz/campaign.sh.
# Usage: tools/test.sh [build-folder]   (default: <repo>/build)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}
export JOBS

echo "== layout"
"$ROOT/tools/format-check.sh"

echo "== Windows stubs and host tools"
"$ROOT/tools/build-win32.sh" "$BUILD"

echo "== host build and tests"
cmake -S "$ROOT" -B "$BUILD/host" -DSFX_WERROR=ON -DSFX_WIN32_STUB_DIR="$BUILD/win32/stubs"
cmake --build "$BUILD/host" -j "$JOBS"
ctest --test-dir "$BUILD/host" --output-on-failure -j "$JOBS" --timeout 900

echo "== sanitizer build and tests"
cmake -S "$ROOT" -B "$BUILD/asan" -DSFX_WERROR=ON -DSFX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$BUILD/asan" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$BUILD/asan" --output-on-failure -j "$JOBS" --timeout 1800 -LE "wine|big"

echo "== fuzz smoke runs"
cmake -S "$ROOT" -B "$BUILD/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DSFX_BUILD_FUZZ=ON -DSFX_SANITIZE=ON -DSFX_TEST_DIRS=
cmake --build "$BUILD/fuzz" --target sfx_fuzz -j "$JOBS"
ctest --test-dir "$BUILD/fuzz" -L fuzz --output-on-failure -j "$JOBS"
