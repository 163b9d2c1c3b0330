#!/bin/sh
# Checks the layout of every C and C++ file git tracks (*.cpp, *.h, *.c)
# against .clang-format with clang-format 14: lists each file whose layout
# differs and exits 1; exits 0 when none does. Changes nothing. Another
# version of clang-format lays some constructs out differently, so the check
# insists on 14 (CLANG_FORMAT names the binary, default clang-format-14).
#   tools/format-check.sh
# To reformat a file: clang-format-14 -i FILE
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! "$FORMAT" --version 2>/dev/null | grep -q 'version 14\.'; then
  echo "format-check: needs clang-format 14 (set CLANG_FORMAT)" >&2
  exit 2
fi
bad=0
total=0
list=$(mktemp)
trap 'rm -f "$list"' EXIT
git ls-files -- '*.cpp' '*.h' '*.c' > "$list"
while IFS= read -r file; do
  total=$((total + 1))
  if ! "$FORMAT" --style=file "$file" | cmp -s - "$file"; then
    echo "$file"
    bad=$((bad + 1))
  fi
done < "$list"
if [ "$bad" -ne 0 ]; then
  echo "format-check: $bad of $total files differ from .clang-format (clang-format-14 -i FILE)" >&2
  exit 1
fi
echo "format-check: $total files as .clang-format says"
