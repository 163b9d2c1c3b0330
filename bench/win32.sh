#!/bin/sh
# The benchmark of the Windows stubs, in one command:
#   bench/win32.sh [--quick] [--runs N]
# 1. builds the Linux stubs, the host tools and the x86-64 in-memory probes
#    (release, SFX_BENCH_BUILD, default build-bench/), then cross-builds the
#    sealed Windows stubs, their in-memory probes and the two references
#    (SFX_BENCH_WIN32_BUILD, default build-bench-win32/);
# 2. makes the corpus and its archives as bench/run.sh does, plus one ZIP
#    holding a single stored file of 90 MB;
# 3. times under Wine on a private Xvfb display, in alternating order: whole
#    runs of each sealed stub (from Return in the target dialog to the end of
#    the process), the Linux stub on the same archive, and for the stored
#    archives a plain ReadFile/WriteFile copy of the archive (bench/wincopy.c);
#    then the decoders in memory (bench/memprobe.cpp) for i686 under Wine and
#    for x86-64, and zlib for i686 (bench/zlib_probe.c) on the ZIP archives;
# 4. writes bench/results/win32.md and replaces the README's Windows table.
# Needs what bench/run.sh needs, and g++-mingw-w64-i686, libz-mingw-w64-dev,
# wine, wine32, xvfb, xdotool.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_BENCH_BUILD:-$root/build-bench}
wbuild=${SFX_BENCH_WIN32_BUILD:-$root/build-bench-win32}
. "$root/bench/archives.sh"
bench_start win32.sh sfx-winbench "$@"

echo "== build: $build, $wbuild"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target sfx-lha sfx-arj sfx-zip sfx-rar sfx-pack sfx-seal \
  sfx-bench-rarpack sfx-memprobe-lha sfx-memprobe-arj sfx-memprobe-zip sfx-memprobe-rar >/dev/null
cmake -S "$root" -B "$wbuild" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DSFX_SEAL_TOOL="$build/tools/sfx-seal" >/dev/null
cmake --build "$wbuild" -j4 --target sfx-lha sfx-arj sfx-zip sfx-rar sfx-memprobe-lha \
  sfx-memprobe-arj sfx-memprobe-zip sfx-memprobe-rar sfx-bench-wincopy sfx-bench-zlib >/dev/null

echo "== corpus (scale $scale) and archives"
corpus=$work/corpus
python3 "$root/bench/make_corpus.py" "$corpus" --scale "$scale"
list=$work/archives.tsv
: > "$list"
make_archives "$corpus" "$work/archives" "$build" "$list"
# One file of 90 MB (the corpus's bytes over and over), stored.
big=$work/big
mkdir -p "$big"
python3 - "$corpus" "$big/one.bin" <<'PY'
import os, sys
parts = []
for d, _, names in sorted(os.walk(sys.argv[1])):
    for n in sorted(names):
        with open(os.path.join(d, n), "rb") as f:
            parts.append(f.read())
data = b"".join(parts)
with open(sys.argv[2], "wb") as f:
    left = 90 * 1000 * 1000
    while left > 0:
        f.write(data[:left])
        left -= min(left, len(data))
PY
(cd "$big" && zip -q -X -0 "$work/archives/zip-one-90mb.zip" one.bin)
printf 'zip\tstore-one-90MB\t%s\n' "$work/archives/zip-one-90mb.zip" >> "$list"

echo "== timing ($runs runs per tool)"
mkdir -p "$root/bench/results"
python3 "$root/bench/wine_bench.py" --list "$list" --corpus "$corpus" --big "$big" \
  --work "$work" --runs "$runs" --linux-build "$build" --win32-build "$wbuild" \
  --results "$root/bench/results" --readme "$root/README.md"
