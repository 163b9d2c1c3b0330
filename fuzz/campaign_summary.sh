#!/bin/bash
# Executions, CPU seconds and findings per target of a campaign, finished or
# still running: campaign_summary.sh <build-folder>
set -uo pipefail
BUILD=$1
TICKS=$(getconf CLK_TCK)
printf "%-20s %12s %10s %8s %8s %6s\n" target execs cpu-s crashes timeouts ooms
for work in "$BUILD"/campaign/fuzz_*; do
  name=$(basename "$work")
  # fork mode prints "#<execs>: cov: ... oom/timeout/crash: a/b/c time: <s>s ..."
  line=$(grep -E '^#[0-9]+: cov:' "$work/log.txt" 2>/dev/null | tail -1)
  execs=$(echo "$line" | sed -E 's/^#([0-9]+):.*/\1/')
  cpu=""
  if [ -s "$work/cpu.txt" ]; then
    cpu=$(awk '{printf "%d", $1 + $2}' "$work/cpu.txt")
  else
    # Still running: the fork-mode parent's own and its reaped children's time.
    for pid in $(ps -eo pid=,args= | awk -v f="$BUILD/fuzz/$name" '$2 == f && / -fork=/ {print $1}'); do
      cpu=$(awk -v t="$TICKS" '{printf "%d", ($14 + $15 + $16 + $17) / t}' "/proc/$pid/stat")
    done
  fi
  f=$BUILD/findings/$name
  printf "%-20s %12s %10s %8s %8s %6s\n" "$name" "${execs:-0}" "${cpu:-?}" \
    "$(ls "$f" 2>/dev/null | grep -c '^crash-')" "$(ls "$f" 2>/dev/null | grep -c '^timeout-')" \
    "$(ls "$f" 2>/dev/null | grep -c '^oom-')"
done
