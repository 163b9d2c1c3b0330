#!/bin/sh
# The benchmark of the Windows stubs, in one command:
#   bench/win32.sh [--quick] [--runs N] [--rounds N] [--busy] [--rows REGEX]
#                  [--vs BUILD]
# 1. builds the Linux stubs, the host tools and the x86-64 in-memory probes
#    (release, SFX_BENCH_BUILD, default build-bench/), then cross-builds the
#    sealed Windows stubs, their in-memory probes and the three references
#    (SFX_BENCH_WIN32_BUILD, default build-bench-win32/);
# 2. makes the corpus and its archives as bench/run.sh does, plus one file of
#    90 MB packed alone, stored and compressed, in every format;
# 3. times under Wine on a private Xvfb display, in alternating order: whole
#    runs of each sealed stub (from Return in the target dialog to the end of
#    the process), the Linux stub on the same archive, for the stored
#    archives a plain ReadFile/WriteFile copy of the archive
#    or of the corpus's tree (bench/wincopy.c), and for the ZIP archives of
#    the one file a streaming extractor on zlib for i686
#    (bench/zlib_extract.cpp); then the decoders in memory
#    (bench/memprobe.cpp) for i686 under Wine and for x86-64, and zlib for
#    i686 (bench/zlib_probe.c) on the ZIP archives; then one run of every
#    archive with Wine's relay trace on the window-system libraries, which
#    counts the stub's calls into them; then per format the decode part in
#    paired rounds (--rounds, default 9): the stored and the compressed one
#    file's whole runs, one in-memory pass on each and, for ZIP, the zlib
#    extractor on each, in rotating order;
# 4. writes bench/results/win32.md and replaces the README's Windows tables:
#    every run; per format the decode part of a whole run (compressed minus
#    stored, per round) beside the in-memory decode (the same difference of
#    the passes) and, for ZIP, beside the zlib extractor's; the window-system
#    calls per second.
# --busy keeps every processor busy with spinning processes of normal
# priority while it times (results in bench/results/win32-busy.md and the
# README's second decode table); --rows times only the archives whose
# "<format>-<method>" matches REGEX (e.g. 'one$' for the one-file archives).
# --vs BUILD runs a second build's sealed stubs and in-memory probes (BUILD as
# tools/build-win32.sh makes it, e.g. of an older commit) beside this one's in
# every round, its archives packed by its own sfx-pack, and adds the ratios
# this / that pair by pair (results in bench/results/win32-vs.md; the README
# is left as it is).
# Needs what bench/run.sh needs, and g++-mingw-w64-i686, libz-mingw-w64-dev,
# wine, wine32, xvfb, xdotool.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_BENCH_BUILD:-$root/build-bench}
wbuild=${SFX_BENCH_WIN32_BUILD:-$root/build-bench-win32}
. "$root/bench/archives.sh"
# The options of this benchmark alone; the rest are both benchmarks' own.
busy= rows=. rounds=9 vs=
n=$#
while [ "$n" -gt 0 ]; do
  case "$1" in
    --busy) busy=--busy ;;
    --rows) rows=$2; shift; n=$((n - 1)) ;;
    --rounds) rounds=$2; shift; n=$((n - 1)) ;;
    --vs) vs=$(cd "$2" && pwd); shift; n=$((n - 1)) ;;
    *) set -- "$@" "$1" ;;
  esac
  shift
  n=$((n - 1))
done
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
  sfx-memprobe-arj sfx-memprobe-zip sfx-memprobe-rar sfx-bench-wincopy sfx-bench-zlib \
  sfx-bench-zlib-extract >/dev/null
if [ -n "$vs" ]; then
  cmake --build "$vs/win32" -j4 --target sfx-memprobe-lha sfx-memprobe-arj sfx-memprobe-zip \
    sfx-memprobe-rar >/dev/null
fi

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
# The one file alone, stored and compressed, in every format: the difference
# of the two whole runs is what decoding adds to a run.
one() { printf '%s\t%s\t%s\n' "$1" "$2-one" "$3" >> "$list"; }
a=$work/archives
(cd "$big" && zip -q -X -0 "$a/one-0.zip" one.bin && zip -q -X -6 "$a/one-6.zip" one.bin)
one zip store "$a/one-0.zip"
one zip deflate-6 "$a/one-6.zip"
for m in 0 1; do
  (cd "$big" && arj a "-m$m" -y -i "$a/one-m$m.arj" one.bin >/dev/null)
done
one arj m0 "$a/one-m0.arj"
one arj m1 "$a/one-m1.arj"
mkdir -p "$a/classes"
javac -d "$a/classes" -cp /usr/share/java/jlha.jar "$root/bench/PackLha.java"
for m in lh0 lh5; do
  java -cp "/usr/share/java/jlha.jar:$a/classes" PackLha "-$m-" "$big" "$a/one-$m.lzh"
  one lha "$m" "$a/one-$m.lzh"
done
rm -rf "$a/classes"
for m in store rar20; do
  "$build/bench/sfx-bench-rarpack" "$m" "$big" "$a/one-$m.rar"
  one rar "$m" "$a/one-$m.rar"
done

echo "== timing ($runs runs per tool)"
mkdir -p "$root/bench/results"
python3 "$root/bench/wine_bench.py" --list "$list" --corpus "$corpus" --big "$big" \
  --work "$work" --runs "$runs" --linux-build "$build" --win32-build "$wbuild" \
  --results "$root/bench/results" --readme "$root/README.md" --rows "$rows" --rounds "$rounds" $busy \
  ${vs:+--vs "$vs"}
