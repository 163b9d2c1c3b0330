#!/bin/sh
# The benchmark against the peer extractors, in one command:
#   bench/run.sh [--quick] [--runs N]
# 1. builds the Linux stubs and sfx-pack in release mode (own build folder,
#    SFX_BENCH_BUILD, default build-bench/ beside the sources);
# 2. makes the corpus on tmpfs from this machine's texts and binaries, with
#    fixed seeds (~52 MB; --quick: one eighth);
# 3. packs it with the real archivers for every method they write
#    (bench/archives.sh);
# 4. puts each archive behind our stub (sfx-pack) and times full extractions
#    by the stub and by every peer that reads the archive (bench.py), in
#    alternating order, several runs each (default 5; --quick: 3);
# 5. writes bench/results/results.tsv and results.md and prints the table
#    with the floor (cp of the corpus to tmpfs, memcpy of its bytes); the
#    README's performance table (MB/s) is replaced with this run's.
# Needs: cmake, g++, python3, zip, unzip, p7zip-full, arj, lhasa,
# libarchive-tools, unar, jlha-utils (libjlha-java) and a JDK (javac).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_BENCH_BUILD:-$root/build-bench}
. "$root/bench/archives.sh"
bench_start run.sh sfx-bench "$@"

echo "== build (release): $build"
# -O2: at -O3 the LHA stub outgrows the 64 KiB that its archive scan reaches.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target sfx-lha sfx-arj sfx-zip sfx-rar sfx-pack \
  sfx-bench-rarpack >/dev/null
g++ -O2 -o "$build/bench-floor" "$root/bench/floor.cpp"

echo "== corpus (scale $scale)"
corpus=$work/corpus
python3 "$root/bench/make_corpus.py" "$corpus" --scale "$scale"

echo "== archives"
arc=$work/archives
list=$work/archives.tsv
: > "$list"
make_archives "$corpus" "$arc" "$build" "$work/made.tsv"
# Each archive behind our stub.
while IFS="$(printf '\t')" read -r fmt method archive; do
  sfx=$arc/$fmt-$method-$(basename "$archive").sfx
  "$build/tools/sfx-pack" "$build/programs/sfx-$fmt" "$archive" "$sfx" >/dev/null
  chmod +x "$sfx"
  printf '%s\t%s\t%s\t%s\n' "$fmt" "$method" "$archive" "$sfx" >> "$list"
done < "$work/made.tsv"
ls -l "$arc" | awk 'NR > 1 && $NF !~ /sfx$/ {printf "  %-20s %10d bytes\n", $NF, $5}'

echo "== timing ($runs runs per tool)"
mkdir -p "$root/bench/results"
python3 "$root/bench/bench.py" "$list" "$corpus" "$work/x" "$root/bench/results" --runs "$runs" \
  --floor-tool "$build/bench-floor" --readme "$root/README.md"
