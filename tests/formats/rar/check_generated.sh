#!/bin/sh
# Extracts every archive the RAR test encoder makes with node-unrar-js and
# prints name, size and CRC-32 of
# each file, to compare with what rar_format_test expects.
#   check_generated.sh <build dir> [node_modules dir with node-unrar-js]
set -e
build=${1:?build dir}
modules=${2:-$PWD/node_modules}
out=$(mktemp -d)
RAR_KEEP_GENERATED=$out "$build/tests/formats/rar/rar_format_test" --gtest_filter='RarWriter.*' >/dev/null || true
cat >"$out/x.js" <<'JS'
const {createExtractorFromData} = require('node-unrar-js');
const fs = require('fs'); const zlib = require('zlib');
(async () => {
  for (const f of process.argv.slice(2)) {
    try {
      const ex = await createExtractorFromData({data: fs.readFileSync(f).buffer.slice(0)});
      for (const file of [...ex.extract().files])
        console.log(f, file.fileHeader.name, file.extraction.length, zlib.crc32(file.extraction).toString(16));
    } catch (e) { console.log(f, 'ERROR', e.reason || e.message); }
  }
})();
JS
NODE_PATH=$modules node "$out/x.js" "$out"/*.rar
rm -rf "$out"
