#!/bin/sh
# One smoke run of a fuzz target: every minimized finding of the target runs
# clean, then some seconds of fuzzing from its seeds.
# usage: smoke.sh <fuzzer> <work-dir> <seed-dir> <dict> <regressions-dir>
set -eu
fuzzer=$1 work=$2 seeds=$3 dict=$4 regressions=$5
name=$(basename "$fuzzer")
rm -rf "$work"
mkdir -p "$work/corpus" "$work/tmp" "$seeds"
export TMPDIR="$work/tmp"
if [ -d "$regressions" ]; then
  for f in "$regressions/$name"-*; do
    [ -f "$f" ] || continue
    "$fuzzer" -timeout=10 -rss_limit_mb=2048 "$f"
  done
fi
set -- -max_total_time=10 -runs=500000 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/"
[ -f "$dict" ] && set -- "$@" -dict="$dict"
exec "$fuzzer" "$@" "$work/corpus" "$seeds"
