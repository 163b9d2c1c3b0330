#!/bin/bash
# The long fuzz campaign: every target at once, for the given wall-clock
# seconds, confined to `jobs` cores (taskset), each in libFuzzer's fork mode
# so that a crash, a timeout or an out-of-memory does not end its run. Crashes
# and timeouts are collected under <build>/findings/<target>/, the grown
# corpora under <build>/campaign/<target>/corpus, a summary (executions,
# CPU seconds, findings per target) in <build>/findings/summary.txt.
#
# usage: fuzz/campaign.sh <seconds-per-target> [jobs] [build-folder]
#        (jobs default 12; build folder default <repo>/build/fuzz, configured
#        and built here with clang if needed)
# CAMPAIGN_TARGETS, an extended regular expression, runs only the targets
# whose names match (fuzz/campaign.sh 3600 4 with 'program|walk': the four
# whole-program targets); CAMPAIGN_CPUS names the cores for taskset (default
# 0 to jobs - 1), so that campaigns on a shared machine need not meet.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER=${1:?seconds per target}
JOBS=${2:-12}
BUILD=${3:-$ROOT/build/fuzz}

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DSFX_BUILD_FUZZ=ON -DSFX_SANITIZE=ON -DSFX_TEST_DIRS= >/dev/null
cmake --build "$BUILD" --target sfx_fuzz -j "$JOBS" >/dev/null
"$ROOT/fuzz/make_seeds.sh" "$ROOT/../shared/fixtures" "$ROOT/tests/fixtures" "$BUILD/fuzz-seeds" >/dev/null

FINDINGS=$BUILD/findings
mkdir -p "$FINDINGS"
CPUS=${CAMPAIGN_CPUS:-0-$((JOBS - 1))}
pids=()
for fuzzer in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  [[ "$name" =~ ${CAMPAIGN_TARGETS:-.} ]] || continue
  fmt=$(echo "$name" | sed -E 's/^fuzz_(lha|arj|zip|rar).*/\1/')
  work=$BUILD/campaign/$name
  # A format's dictionary where it has one (the name step has none: without
  # this a missing -dict file ended the target before its first run).
  dict=()
  [ -f "$ROOT/fuzz/$fmt.dict" ] && dict=(-dict="$ROOT/fuzz/$fmt.dict")
  mkdir -p "$work/corpus" "$work/tmp" "$FINDINGS/$name" "$BUILD/fuzz-seeds/$name"
  (
    cd "$work"
    # CPU seconds (user and system, the fork-mode children included).
    TIMEFORMAT='%U %S'
    { time TMPDIR="$work/tmp" taskset -c "$CPUS" "$fuzzer" -fork=1 -ignore_crashes=1 \
        -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$SECONDS_PER" -timeout=10 \
        -rss_limit_mb=2048 "${dict[@]}" -artifact_prefix="$FINDINGS/$name/" \
        -print_final_stats=1 "$work/corpus" "$BUILD/fuzz-seeds/$name" >"$work/log.txt" 2>&1 || true; } \
      2>"$work/cpu.txt"
  ) &
  pids+=($!)
  echo "$name: pid $! (log $work/log.txt)"
done
echo "${pids[@]}" >"$FINDINGS/pids"
wait
"$ROOT/fuzz/campaign_summary.sh" "$BUILD" | tee "$FINDINGS/summary.txt"
