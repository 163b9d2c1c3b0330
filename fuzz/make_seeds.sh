#!/bin/sh
# Seed corpora of the fuzz targets: make_seeds.sh <shared-fixtures> <own-fixtures> <out-dir>
set -eu
exec python3 "$(dirname "$0")/make_seeds.py" "$@"
