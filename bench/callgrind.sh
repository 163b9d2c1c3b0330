#!/bin/sh
# Instruction counts of the decoders' hot loops, a figure that does not move
# with the machine's load: every variant's whole run (scripted front end, no
# terminal) under valgrind --tool=callgrind on one fixed input per method.
#   bench/callgrind.sh [method ...]     (default: all of the list below)
# Input: the benchmark corpus at 1/16 scale (~3.3 MB: texts, binaries, small
# files, random bytes; fixed seeds), packed by the real archivers. Prints per
# method the program total and the functions with the most instructions of
# their own, and writes bench/results/callgrind.md. RAR archives come from
# the tests' RAR writer (bench/rar_pack.cpp).
# Build folder: SFX_CALLGRIND_BUILD, default build-callgrind/ beside the sources.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_CALLGRIND_BUILD:-$root/build-callgrind}
methods=${*:-"zip-store zip-deflate6 arj-m1 arj-m4 lha-lh0 lha-lh1 lha-lh5 lha-lh6 lha-lzs lha-lz5 rar-store rar-rar20"}

work=$(mktemp -d /dev/shm/sfx-callgrind.XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; [ -n "${SFX_KEEP:-}" ] || rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g -DNDEBUG" \
  -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target sfx-lha sfx-arj sfx-zip sfx-rar sfx-pack sfx-probe-lha \
  sfx-probe-arj sfx-probe-zip sfx-probe-rar sfx-bench-rarpack >/dev/null

corpus=$work/corpus
python3 "$root/bench/make_corpus.py" "$corpus" --scale 0.0625 >/dev/null
mkdir -p "$work/classes"
javac -d "$work/classes" -cp /usr/share/java/jlha.jar "$root/bench/PackLha.java"

report=$root/bench/results/callgrind.md
mkdir -p "$root/bench/results"
{
  echo "Instructions (callgrind Ir) of one whole run per method on the 1/16 corpus"
  echo "($(du -sb "$corpus" | cut -f1) bytes); the program total, then the functions with"
  echo "the most instructions of their own."
  echo
} > "$report"

for m in $methods; do
  fmt=${m%%-*}
  method=${m#*-}
  a=$work/$m.$fmt
  case "$m" in
    zip-store) (cd "$corpus" && zip -q -r -X -0 "$a" text bin small random) ;;
    zip-deflate6) (cd "$corpus" && zip -q -r -X -6 "$a" text bin small random) ;;
    arj-m*) (cd "$corpus" && arj a -r "-${method}" -y -i "$a" "*" >/dev/null) ;;
    rar-*) "$build/bench/sfx-bench-rarpack" "$method" "$corpus" "$a" ;;
    lha-*) java -cp "/usr/share/java/jlha.jar:$work/classes" PackLha "-$method-" "$corpus" "$a" ;;
    *) echo "unknown method $m" >&2; exit 2 ;;
  esac
  "$build/tools/sfx-pack" "$build/programs/sfx-$fmt" "$a" "$a.sfx" >/dev/null
  TMPDIR=$work "$build/bench/sfx-probe-$fmt" "$a.sfx" || { echo "$m: run failed" >&2; exit 1; }
  TMPDIR=$work valgrind --tool=callgrind --callgrind-out-file="$work/$m.out" \
    "$build/bench/sfx-probe-$fmt" "$a.sfx" 2>/dev/null
  callgrind_annotate "$work/$m.out" 2>/dev/null | awk -v m="$m" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1; printf "%s: total %d\n", m, total; next }
    total && /^ *[0-9,]+ \(/ && shown < 6 {
      n = $1; gsub(",", "", n); fn = $0; sub(/^[^%]*%\) +/, "", fn); sub(/ \[.*$/, "", fn)
      printf "    %12d  %5.1f%%  %s\n", n, 100 * n / total, fn; shown++ }' | tee -a "$report.tmp"
done
{ echo '```'; cat "$report.tmp"; echo '```'; } >> "$report"
rm -f "$report.tmp"
