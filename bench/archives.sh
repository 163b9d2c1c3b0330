# What bench/run.sh and bench/win32.sh share (this file is sourced): their
# options and work folder (bench_start) and their archives (make_archives). make_archives <corpus> <folder> <build> <list> packs the
# corpus with the real archivers for every method they write and appends one
# line "<format> TAB <method> TAB <archive>" per archive to <list>:
# zip store/-6/-9, 7-Zip's deflate at -mx9, arj -m0 to -m4, every LHA method
# of jLHA's library (lh0, lh1, lh4 to lh6, lzs, lz5), and RAR stored and
# RAR 2.0 through the tests' RAR writer (<build>/bench/sfx-bench-rarpack).
# Needs zip, p7zip-full, arj, jlha-utils (libjlha-java) and a JDK (javac).
# bench_start <script> <work prefix> [options]: the options both benchmarks
# take (--quick: an eighth of the corpus and 3 runs; --runs N) into $scale
# and $runs, and a work folder on tmpfs in $work, removed at exit.
bench_start() {
  _script=$1 _prefix=$2
  shift 2
  scale=1
  runs=5
  while [ $# -gt 0 ]; do
    case "$1" in
      --quick) scale=0.125; runs=3 ;;
      --runs) runs=$2; shift ;;
      *) echo "usage: bench/$_script [--quick] [--runs N]" >&2; exit 2 ;;
    esac
    shift
  done
  work=$(mktemp -d "/dev/shm/$_prefix.XXXXXX")
  trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
}

make_archives() {
  _corpus=$1 _arc=$2 _build=$3 _list=$4
  _bench=$(cd "$(dirname "$0")" && pwd)
  mkdir -p "$_arc" "$_arc/classes"
  _parts="text bin small random"
  for level in 0 6 9; do
    (cd "$_corpus" && zip -q -r -X "-$level" "$_arc/zip-$level.zip" $_parts)
  done
  printf 'zip\tstore\t%s\n' "$_arc/zip-0.zip" >> "$_list"
  printf 'zip\tdeflate-6\t%s\n' "$_arc/zip-6.zip" >> "$_list"
  printf 'zip\tdeflate-9\t%s\n' "$_arc/zip-9.zip" >> "$_list"
  (cd "$_corpus" && 7z a -tzip -mx=9 -bd "$_arc/7z-mx9.zip" $_parts >/dev/null)
  printf 'zip\t7z-deflate-mx9\t%s\n' "$_arc/7z-mx9.zip" >> "$_list"
  for m in 0 1 2 3 4; do
    (cd "$_corpus" && arj a -r "-m$m" -y -i "$_arc/arj-m$m.arj" "*" >/dev/null)
    printf 'arj\tm%s\t%s\n' "$m" "$_arc/arj-m$m.arj" >> "$_list"
  done
  _jar=/usr/share/java/jlha.jar
  javac -d "$_arc/classes" -cp "$_jar" "$_bench/PackLha.java"
  for m in lh0 lh1 lh4 lh5 lh6 lzs lz5; do
    java -cp "$_jar:$_arc/classes" PackLha "-$m-" "$_corpus" "$_arc/lha-$m.lzh"
    printf 'lha\t%s\t%s\n' "$m" "$_arc/lha-$m.lzh" >> "$_list"
  done
  rm -rf "$_arc/classes"
  # RAR: no RAR archiver is at hand; the tests' writer makes the archives
  # (bench/rar_pack.cpp), its RAR 2.0 form with simple fixed-length codes.
  for m in store rar20; do
    "$_build/bench/sfx-bench-rarpack" "$m" "$_corpus" "$_arc/rar-$m.rar"
    printf 'rar\t%s\t%s\n' "$m" "$_arc/rar-$m.rar" >> "$_list"
  done
}
