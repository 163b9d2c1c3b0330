#!/bin/bash
# Executions, CPU time and findings per target of a (running or finished)
# campaign: campaign_summary.sh <build-folder>
set -uo pipefail
BUILD=$1
printf "%-20s %12s %10s %8s %8s %6s\n" target execs "cpu-s" crashes timeouts ooms
for work in "$BUILD"/campaign/fuzz_*; do
  name=$(basename "$work")
  log=$work/log.txt
  # fork mode prints "#<execs>: cov: ... exec/s: ... oom/timeout/crash: a/b/c time: <s>s"
  line=$(grep -E '^#[0-9]+: cov:' "$log" 2>/dev/null | tail -1)
  execs=$(echo "$line" | sed -E 's/^#([0-9]+):.*/\1/')
  secs=$(echo "$line" | sed -E 's/.* time: ([0-9]+)s.*/\1/')
  f=$BUILD/findings/$name
  printf "%-20s %12s %10s %8s %8s %6s\n" "$name" "${execs:-0}" "${secs:-0}" \
    "$(ls "$f" 2>/dev/null | grep -c '^crash-')" "$(ls "$f" 2>/dev/null | grep -c '^timeout-')" \
    "$(ls "$f" 2>/dev/null | grep -c '^oom-')"
done
