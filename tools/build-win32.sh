#!/bin/sh
# One command for the Windows stubs: builds the host tools (sfx-seal is the
# stubs' post-link step) and the Linux stubs, then cross-builds every variant
# with mingw-w64 and seals it. Stubs land in <build>/win32/stubs/sfx-<fmt>.exe.
# Then `cmake --install <build>/host --prefix P` installs P/bin/sfx-pack and
# both sets of stubs in P/share/halvesund-sfx/stubs.
#   tools/build-win32.sh [build-folder [cmake options of the host build]]
#   (default build folder: <repo>/build)
# Needs: cmake, g++, g++-mingw-w64-i686, binutils-mingw-w64-i686.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
[ $# -gt 0 ] && shift
JOBS=${JOBS:-4}
cmake -S "$ROOT" -B "$BUILD/host" -DSFX_WERROR=ON -DSFX_WIN32_STUB_DIR="$BUILD/win32/stubs" "$@"
cmake --build "$BUILD/host" --target sfx-seal sfx-pack sfx-lha sfx-arj sfx-zip sfx-rar -j "$JOBS"
cmake -S "$ROOT" -B "$BUILD/win32" -DSFX_WERROR=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DSFX_SEAL_TOOL="$BUILD/host/tools/sfx-seal"
cmake --build "$BUILD/win32" -j "$JOBS"
ls -l "$BUILD/win32/stubs/"sfx-???.exe
