#!/bin/sh
# sfx-pack as a user meets it: installed with `cmake --install` into a
# temporary prefix, the stub it picks for each format compared byte for byte
# with the explicit forms, then its refusals, warnings and usage answers.
#   pack_cli_test.sh <host-build> <windows-stub-folder> <own-fixtures> <shared-fixtures>
# Without the cross-built Windows stubs only the Linux half runs.
set -eu
build=$1
win32=$2
own=$3
shared=$4
cmake=${CMAKE:-cmake}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect CODE TEXT COMMAND...: the command exits with CODE and its output
# (standard output and error together) holds TEXT ("" for anything).
expect() {
  code=$1
  text=$2
  shift 2
  set +e
  "$@" > "$work/said" 2>&1
  got=$?
  set -e
  if [ "$got" != "$code" ]; then
    fail "exit $got, not $code: $*"
    sed 's/^/  | /' "$work/said" >&2
  elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/said"; then
    fail "no '$text' from: $*"
    sed 's/^/  | /' "$work/said" >&2
  fi
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
pack=$prefix/bin/sfx-pack
stubs=$prefix/share/halvesund-sfx/stubs
[ -x "$pack" ] || fail "no executable $pack"

platforms=linux
if [ -f "$win32/sfx-lha.exe" ]; then
  platforms="windows linux"
else
  echo "note: no Windows stubs in $win32; the Windows half is left out"
fi

# format, an archive of it (own fixtures where there is one).
while read -r fmt archive; do
  for platform in $platforms; do
    if [ "$platform" = windows ]; then
      stub=sfx-$fmt.exe option=
      built=$win32/$stub
    else
      stub=sfx-$fmt option=--linux
      built=$build/programs/$stub
    fi
    # The installed stub is the built one, unchanged (its seal intact).
    cmp -s "$stubs/$stub" "$built" || fail "installed $stub differs from $built"
    out=$work/$fmt-$platform
    expect 0 "" "$pack" $option "$archive" "$out.picked"
    expect 0 "" "$pack" --stub "$stubs/$stub" "$archive" "$out.option"
    expect 0 "" "$pack" "$stubs/$stub" "$archive" "$out.positional"
    expect 0 "" "$build/tools/sfx-pack" $option "$archive" "$out.build-tree"
    for form in option positional build-tree; do
      cmp -s "$out.picked" "$out.$form" || fail "$fmt $platform: picked stub and $form differ"
    done
    [ -x "$out.picked" ] || fail "$out.picked is not executable"
  done
done <<EOF
lha $own/jlha/demo.lzh
arj $own/arj/m4.arj
zip $own/zip/own-deflate1.zip
rar $shared/rar/jr-boat-regular-unpack20.rar
EOF

lzh=$own/jlha/demo.lzh
zip=$own/zip/own-deflate1.zip
# Inputs of the refusals: no archive of the four formats, stubs of the wrong
# kind, a folder, a place that cannot be written.
echo "no archive" > "$work/text.txt"
mkdir "$work/src" && echo "ein Text" > "$work/src/a.txt"
tar czf "$work/a.tar.gz" -C "$work" src
printf '7z\274\257\047\034\000\004' > "$work/a.7z"
cp "$stubs/sfx-zip" "$work/old-setup"
{ echo "#!/bin/sh"; cat "$zip"; } > "$work/prefixed.zip"

# exit code | what standard error says | the arguments. Every refusal names
# what it found and where to go; none writes an output.
while IFS='|' read -r code text args; do
  eval "set -- $args"
  expect "$code" "$text" "$pack" "$@"
done <<EOF
1|sfx-pack: $work/a.tar.gz is a gzip file; sfx-pack takes LHA, ARJ, ZIP and RAR (1.5 to 2.x) archives|$work/a.tar.gz $work/never
1|sfx-pack: $work/a.7z is a 7z archive; sfx-pack takes LHA, ARJ, ZIP and RAR|$work/a.7z $work/never
1|sfx-pack: $work/text.txt is a text file; sfx-pack takes|$work/text.txt $work/never
1|sfx-pack: $work/a.tar.gz holds no ZIP archive (--format zip); it is a gzip file|--format zip $work/a.tar.gz $work/never
1|holds no RAR archive (--format rar); it is an LHA archive|--format rar $lzh $work/never
1|is a ZIP archive with other bytes in front of it, which the stub would take for damage; remove them first (zip -J|$work/prefixed.zip $work/never
1|sfx-pack: $stubs/sfx-arj is the stub for ARJ archives, the archive is ZIP; give sfx-zip.exe or sfx-zip|--stub $stubs/sfx-arj $zip $work/never
1|sfx-pack: $work/text.txt is no sealed stub (it is a text file)|--stub $work/text.txt $zip $work/never
1|is no sealed stub (it is a Linux program)|$build/tools/sfx-pack $zip $work/never
1|the arguments look swapped: OUTPUT $zip is a ZIP archive, ARCHIVE $work/old-setup is a Linux program|$work/old-setup $zip
1|the arguments look swapped: OUTPUT $zip is a ZIP archive|--force $work/old-setup $zip
1|the arguments look swapped: STUB $zip is a ZIP archive, ARCHIVE $stubs/sfx-zip is a Linux program|$zip $stubs/sfx-zip $work/never
1|sfx-pack: $work/a.7z exists and is a 7z archive; name another output|--linux $zip $work/a.7z
1|sfx-pack: cannot read $work/missing.zip: No such file or directory|$work/missing.zip $work/never
1|sfx-pack: cannot read $work/src: Is a directory|$work/src $work/never
1|sfx-pack: cannot write $work/missing/out: No such file or directory|--linux $zip $work/missing/out
EOF
# A stub missing from the installed folder: named with the folder looked in.
cp -R "$prefix" "$work/partial"
rm -f "$work/partial/share/halvesund-sfx/stubs/sfx-lha" "$work/partial/share/halvesund-sfx/stubs/sfx-lha.exe"
partial=$work/partial/share/halvesund-sfx/stubs
expect 1 "no Windows stub sfx-lha.exe in $partial" "$work/partial/bin/sfx-pack" "$lzh" "$work/never"
expect 1 "no Linux stub sfx-lha in $partial" "$work/partial/bin/sfx-pack" --linux "$lzh" "$work/never"
[ ! -e "$work/never" ] || fail "a refused run wrote its output"

# An existing output stays as it is unless --force; never the input itself.
echo "old" > "$work/existing"
expect 1 "exists and is a text file; name another output" "$pack" --linux "$lzh" "$work/existing"
# An earlier output (a program) is what --force is for.
expect 1 "exists; give --force to replace it" "$pack" --linux "$lzh" "$work/lha-linux.picked"
[ "$(cat "$work/existing")" = old ] || fail "an existing output was changed without --force"
ln -s "$work/nowhere" "$work/dangling"
expect 1 "exists" "$pack" --linux "$lzh" "$work/dangling"
[ ! -e "$work/nowhere" ] || fail "sfx-pack wrote through a dangling link"
expect 0 "" "$pack" --linux --force "$lzh" "$work/existing"
cmp -s "$work/existing" "$work/lha-linux.picked" || fail "--force did not write the file"
cp "$lzh" "$work/self.lzh"
expect 1 "is an input" "$pack" --linux --force "$work/self.lzh" "$work/self.lzh"
cmp -s "$work/self.lzh" "$lzh" || fail "the archive was overwritten by its own output"

# Pack-time warnings do not stop the packing.
expect 0 "warning: " "$pack" --linux "$shared/zip/cc-password-encrypted.zip" "$work/encrypted"
expect 0 "" "$pack" --linux --format lha "$lzh" "$work/as-lha"
cmp -s "$work/as-lha" "$work/lha-linux.picked" || fail "--format lha packed another file"

# A signed stub is warned about: the signature belongs on the packed file.
if [ -f "$win32/sfx-lha.exe" ] && command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Halvesund-Test \
    -keyout "$work/key.pem" -out "$work/cert.pem" > /dev/null 2>&1
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$stubs/sfx-lha.exe" \
    -out "$work/signed-stub.exe" > /dev/null 2>&1 || fail "osslsigncode could not sign the stub"
  expect 0 "is signed" "$pack" "$work/signed-stub.exe" "$lzh" "$work/from-signed"
  expect 0 "" "$pack" "$stubs/sfx-lha.exe" "$lzh" "$work/from-unsigned"
  if grep -q "warning" "$work/said"; then fail "an unsigned sealed stub was warned about"; fi
else
  echo "note: osslsigncode, openssl or the Windows stubs missing; the signed stub is left out"
fi

# Usage: help and version on standard output with exit 0, mistakes exit 2.
expect 0 "Examples:" "$pack" --help
expect 0 "--linux" "$pack" -h
expect 0 "$stubs" "$pack" --help
expect 0 "sfx-pack " "$pack" --version
expect 2 "usage: sfx-pack" "$pack"
expect 2 "usage: sfx-pack" "$pack" "$lzh"
expect 2 "unknown option --fast" "$pack" --fast "$lzh" "$work/never"
expect 2 "unknown format" "$pack" --format tar "$lzh" "$work/never"
expect 2 "needs a value" "$pack" "$lzh" "$work/never" --stub
expect 2 "given twice" "$pack" --stub "$stubs/sfx-lha" "$stubs/sfx-lha" "$lzh" "$work/never"
expect 2 "--linux" "$pack" --linux --stub "$stubs/sfx-lha" "$lzh" "$work/never"
expect 2 "usage" "$pack" a b c d

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "sfx-pack install and command line: all passed"
