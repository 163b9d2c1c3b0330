#!/bin/sh
# Writes a large lh5 archive for lha_bench: the first 24 MB of a tar of
# /usr/include (C headers: text with many long matches), packed by the
# jlha command line at header level 2.
#   make-bench-archive.sh <out.lzh>
set -eu
out=$(realpath -m "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar cf - /usr/include 2>/dev/null | head -c 24000000 > "$work/include.tar"
(cd "$work" && jlha a2o5q "$out" include.tar >/dev/null)
lhasa t "$out" >/dev/null
