#!/bin/sh
# The demo's Linux half, as tools/demo.sh runs it, with this build's sfx-pack
# and Linux stubs: it must exit 0 and say in its last line that the demo was
# extracted and its SETUP.EXE ran.
#   demo_test.sh <demo.sh> <sfx-pack>
set -eu
demo=$1
pack=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
set +e
SFX_DEMO_PACK=$pack sh "$demo" --linux > "$out" 2>&1
code=$?
set -e
cat "$out"
expected="== Result: Linux: extracted, SETUP.EXE ran (exit 0); Windows: left out (--linux)"
last=$(tail -n 1 "$out")
if [ "$code" -ne 0 ] || [ "$last" != "$expected" ]; then
  echo "FAIL: the demo ended with exit $code and the last line: $last" >&2
  exit 1
fi
