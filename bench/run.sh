#!/bin/sh
# The benchmark against the peer extractors, in one command:
#   bench/run.sh [--quick] [--runs N]
# 1. builds the Linux stubs and sfx-pack in release mode (own build folder,
#    SFX_BENCH_BUILD, default build-bench/ beside the sources);
# 2. makes the corpus on tmpfs from this machine's texts and binaries, with
#    fixed seeds (~52 MB; --quick: one eighth);
# 3. packs it with the real archivers for every method they write: zip
#    store/-6/-9, 7-Zip's deflate at -mx9, arj -m0 to -m4, and every LHA
#    method of jLHA's library (lh0, lh1, lh4 to lh6, lzs, lz5), and RAR
#    stored and RAR 2.0 through the tests' RAR writer (bench/rar_pack.cpp);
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
scale=1
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) scale=0.125; runs=3 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/run.sh [--quick] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

work=$(mktemp -d /dev/shm/sfx-bench.XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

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
mkdir -p "$arc" "$work/classes"
list=$work/archives.tsv
: > "$list"
add() {  # format method archive
  sfx=$2-$(basename "$3").sfx
  sfx=$arc/$1-$sfx
  "$build/tools/sfx-pack" "$build/programs/sfx-$1" "$3" "$sfx" >/dev/null
  chmod +x "$sfx"
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$sfx" >> "$list"
}
parts="text bin small random"
for level in 0 6 9; do
  (cd "$corpus" && zip -q -r -X "-$level" "$arc/zip-$level.zip" $parts)
done
add zip store "$arc/zip-0.zip"
add zip deflate-6 "$arc/zip-6.zip"
add zip deflate-9 "$arc/zip-9.zip"
(cd "$corpus" && 7z a -tzip -mx=9 -bd "$arc/7z-mx9.zip" $parts >/dev/null)
add zip 7z-deflate-mx9 "$arc/7z-mx9.zip"
for m in 0 1 2 3 4; do
  (cd "$corpus" && arj a -r "-m$m" -y -i "$arc/arj-m$m.arj" "*" >/dev/null)
  add arj "m$m" "$arc/arj-m$m.arj"
done
jar=/usr/share/java/jlha.jar
javac -d "$work/classes" -cp "$jar" "$root/bench/PackLha.java"
for m in lh0 lh1 lh4 lh5 lh6 lzs lz5; do
  java -cp "$jar:$work/classes" PackLha "-$m-" "$corpus" "$arc/lha-$m.lzh"
  add lha "$m" "$arc/lha-$m.lzh"
done
# RAR: no RAR archiver is at hand; the tests' writer makes the archives
# (bench/rar_pack.cpp), its RAR 2.0 form with simple fixed-length codes.
for m in store rar20; do
  "$build/bench/sfx-bench-rarpack" "$m" "$corpus" "$arc/rar-$m.rar"
  add rar "$m" "$arc/rar-$m.rar"
done
ls -l "$arc" | awk 'NR > 1 && $NF !~ /sfx$/ {printf "  %-20s %10d bytes\n", $NF, $5}'

echo "== timing ($runs runs per tool)"
mkdir -p "$root/bench/results"
python3 "$root/bench/bench.py" "$list" "$corpus" "$work/x" "$root/bench/results" --runs "$runs" \
  --floor-tool "$build/bench-floor" --readme "$root/README.md"
