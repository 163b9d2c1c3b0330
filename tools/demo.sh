#!/bin/sh
# The demo: builds the Linux stubs and sfx-pack, makes a self-extracting file
# from demo.lzh (an archive made with jlha by tests/fixtures/jlha/make-demo.sh;
# with --fresh it is made anew with the lha command here), and runs it without
# a terminal, the answers fed on standard input, so that the whole
# conversation shows. Then it lists what was extracted.
#   tools/demo.sh [--fresh]        build folder: build-demo/ (SFX_DEMO_BUILD)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_DEMO_BUILD:-$root/build-demo}
archive=$root/tests/fixtures/jlha/demo.lzh

echo "== Bauen: $build"
cmake -S "$root" -B "$build" -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target sfx-lha sfx-pack >/dev/null

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
if [ "${1:-}" = "--fresh" ]; then
  cp "$root/tests/fixtures/jlha/make-demo.sh" "$work/"
  "$work/make-demo.sh" >/dev/null
  archive=$work/demo.lzh
fi

echo "== Packen: sfx-lha + $(basename "$archive") -> demo-setup"
"$build/tools/sfx-pack" "$build/programs/sfx-lha" "$archive" "$work/demo-setup"
chmod +x "$work/demo-setup"

cd "$work"
echo "== Start in $work: Eingabe = Vorschlag annehmen, dann Setup: Ja"
echo "-------------------------------------------------------------------"
set +e
printf '\nj\n' | TZ=UTC ./demo-setup
code=$?
set -e
echo "-------------------------------------------------------------------"
echo "== Exit-Code: $code"
echo "== Entpackt (Rechte, Zeit UTC, Größe, Pfad):"
TZ=UTC find demo-setup-Dateien -printf '%M %TY-%Tm-%Td %TH:%TM:%.2TS %8s %p\n' | sort -k5
exit "$code"
