#!/bin/sh
# The demo: builds sfx-pack and the stubs, makes a small program folder with
# a SETUP.EXE, packs it and runs the self-extracting files as a user would.
#   1. Linux: SETUP.EXE is a shell script with its execute bit, zipped with
#      Info-ZIP zip (which records the bit), packed with the Linux stub and
#      run without a terminal, the answers fed on standard input, so that the
#      whole conversation shows.
#   2. Where mingw-w64, Wine, Xvfb and xdotool are installed: SETUP.EXE is a
#      small Win32 program (tools/demo_setup_win32.cpp), packed with the
#      Windows stub and run under Wine on a virtual display, the target
#      dialog and the message boxes answered with xdotool, the box texts
#      shown as Wine traces them. Otherwise it says what is missing.
# Each run lists what was extracted, and what the started SETUP.EXE left.
# The narration is English; what the stubs and SETUP.EXE say is German. The
# last line says what happened; exit 0 when every half that ran succeeded.
#   tools/demo.sh [--linux]   --linux: the Linux half only
#   SFX_DEMO_BUILD: build folder (default build-demo/); SFX_DEMO_PACK: a
#   built sfx-pack to take (with the stubs of its build tree), nothing built
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_DEMO_BUILD:-$root/build-demo}
have() { command -v "$1" >/dev/null 2>&1; }

windows=
if [ "${1:-}" = "--linux" ]; then
  windows="--linux"
else
  for tool in i686-w64-mingw32-g++ wine Xvfb xdotool; do
    have "$tool" || { windows="$tool is not installed"; break; }
  done
fi
have zip || { echo "== The demo needs Info-ZIP zip (Debian package zip)" >&2; exit 1; }

if [ -n "${SFX_DEMO_PACK:-}" ]; then
  pack=$SFX_DEMO_PACK
  echo "== Using $pack and the stubs of its build"
else
  echo "== Building sfx-pack and the stubs in $build"
  if [ -z "$windows" ]; then
    JOBS=${JOBS:-4} "$root/tools/build-win32.sh" "$build" -DSFX_BUILD_TESTS=OFF >/dev/null
  else
    cmake -S "$root" -B "$build/host" -DSFX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build/host" -j4 --target sfx-zip sfx-pack >/dev/null
  fi
  pack=$build/host/tools/sfx-pack
fi

work=$(mktemp -d)
xpid=
cleanup() {
  [ -z "$xpid" ] || { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null || true; }
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT

# program FOLDER: the demo program's files (without SETUP.EXE), times fixed
# in UTC so that every run lists the same.
program() {
  mkdir -p "$1/daten"
  i=0
  while [ $i -lt 200 ]; do
    echo "Zeile $i: Dies ist ein Beispieltext zum Entpacken, immer wieder derselbe Satz."
    i=$((i + 1))
  done > "$1/liesmich.txt"
  echo "Diese Datei ist schreibgeschuetzt." > "$1/nur-lesen.txt"
  seq 1 20000 > "$1/daten/zahlen.txt"
  TZ=UTC touch -d '2001-02-03 04:05:06' "$1/liesmich.txt"
  TZ=UTC touch -d '2003-04-05 06:07:08' "$1/nur-lesen.txt"
  TZ=UTC touch -d '2002-03-04 05:06:08' "$1/daten/zahlen.txt" "$1/daten"
  chmod a-w "$1/nur-lesen.txt"
}
# archive FOLDER ZIP: the folder zipped as the README shows it.
archive() {
  TZ=UTC touch -d '2004-05-06 07:08:10' "$1/SETUP.EXE"
  (cd "$1" && TZ=UTC zip -q -r -X "$2" .)
}

# listing FOLDER: the extracted tree with rights, UTC time and size.
listing() {
  echo "== Extracted (rights, time UTC, size, path):"
  TZ=UTC find "$1" -printf '%M %TY-%Tm-%Td %TH:%TM:%.2TS %8s %p\n' | sort -k5
}

# outcome EXIT NOTE: what one half did, for the last line.
outcome() {
  if [ ! -f "$2" ]; then
    echo "SETUP.EXE did not run (exit $1)"
  elif [ "$1" -eq 0 ]; then
    echo "extracted, SETUP.EXE ran (exit 0)"
  else
    echo "SETUP.EXE ran, but the run failed (exit $1)"
  fi
}

echo "== Linux: SETUP.EXE is a shell script with its execute bit, zipped with Info-ZIP zip"
program "$work/linux-program"
cat > "$work/linux-program/SETUP.EXE" <<'EOF'
#!/bin/sh
# The demo's setup program: says where it runs and leaves a note there.
echo "Demo-Setup: gestartet in $(pwd)"
echo "Demo-Setup: eingerichtet in $(pwd)" > setup-gelaufen.txt
EOF
chmod 755 "$work/linux-program/SETUP.EXE"
archive "$work/linux-program" "$work/demo.zip"
mkdir "$work/linux"
echo "== Linux: sfx-pack --linux demo.zip demo-setup"
"$pack" --linux "$work/demo.zip" "$work/linux/demo-setup"
cd "$work/linux"
echo "== Linux: running demo-setup in $work/linux; answers: Enter (take the proposed folder), j (start setup)"
echo "-------------------------------------------------------------------"
set +e
printf '\nj\n' | TZ=UTC ./demo-setup
linux=$?
set -e
echo "-------------------------------------------------------------------"
echo "== Linux: exit code $linux"
listing demo-setup-Dateien
note=$work/linux/demo-setup-Dateien/setup-gelaufen.txt
if [ -f "$note" ]; then
  printf '%s\n' "== Linux: SETUP.EXE left setup-gelaufen.txt: $(cat "$note")"
fi
linux_result="Linux: $(outcome "$linux" "$note")"

if [ -n "$windows" ]; then
  echo "== Windows: left out ($windows)"
  echo "== Result: $linux_result; Windows: left out ($windows)"
  [ "$linux_result" = "Linux: extracted, SETUP.EXE ran (exit 0)" ]
  exit
fi

# Wine traces every message box's text (+msgbox) as L"..." with \n and
# \xxxx escapes; box N (from 1) as plain text.
box() {
  grep 'MSGBOX_OnInit L"' "$work/wine-trace.txt" | sed -n "$1p" |
    sed -e 's/.*MSGBOX_OnInit L"//' -e 's/"$//' |
    perl -CO -pe 's/\\([0-9a-fA-F]{4})/chr(hex($1))/ge; s/\\n/\n/g'
}
boxes() { grep -c 'MSGBOX_OnInit L"' "$work/wine-trace.txt" || true; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

# A display of its own: a number spread by the process id (Xvfb's own choice
# of the first free one can collide with a server of another container that
# shares /tmp), Xvfb writing it to fd 3 once it is ready.
start_x() {
  attempt=0
  while [ $attempt -lt 6 ]; do
    number=$((100 + ($$ * 7 + attempt * 131) % 800))
    attempt=$((attempt + 1))
    [ ! -e "/tmp/.X$number-lock" ] || continue
    Xvfb ":$number" -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp \
      3>"$work/display" >/dev/null 2>&1 &
    xpid=$!
    i=0
    while [ $i -lt 50 ]; do
      if [ -s "$work/display" ]; then
        DISPLAY=:$(cat "$work/display")
        export DISPLAY
        xdotool getmouselocation >/dev/null 2>&1 && return 0
      fi
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.2
      i=$((i + 1))
    done
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
    xpid=
  done
  return 1
}

echo "== Windows: SETUP.EXE is a small Win32 program, built with mingw-w64"
program "$work/win-program"
i686-w64-mingw32-g++ -Os -s -static -mwindows -o "$work/win-program/SETUP.EXE" \
  "$root/tools/demo_setup_win32.cpp"
archive "$work/win-program" "$work/demo-win.zip"
mkdir "$work/win"
echo "== Windows: sfx-pack demo-win.zip demo-setup.exe"
"$pack" "$work/demo-win.zip" "$work/win/demo-setup.exe"
win=1
note=$work/win/demo-setup/setup-gelaufen.txt
if ! start_x; then
  echo "== Windows: left out (Xvfb does not start)"
  echo "== Result: $linux_result; Windows: left out (Xvfb does not start)"
  exit 1
fi
# The prefix lives in the build folder; Mono and Gecko are not needed.
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all,+msgbox \
  WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LANG=C LC_ALL=C
timeout 30 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Windows: making the Wine prefix (once): $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

caption='^Halvesund - Selbstentpackendes ZIP-Archiv$'
echo "== Windows: running demo-setup.exe under Wine in $work/win; answers: Return in the"
echo "   target dialog (take the proposed folder), Yes to starting setup"
echo "-------------------------------------------------------------------"
cd "$work/win"
wine ./demo-setup.exe >/dev/null 2>"$work/wine-trace.txt" &
wpid=$!
target=
pressed_at=0
answered=0
waited=0
while kill -0 "$wpid" 2>/dev/null && [ $waited -lt 600 ]; do
  if [ -z "$target" ]; then
    target=$(visible "$caption")
    if [ -n "$target" ]; then
      sleep 0.3
      echo "[Dialog \"Halvesund - Selbstentpackendes ZIP-Archiv\"] Zielordner: Vorschlag -> Eingabe"
      xdotool key --window "$target" Return 2>/dev/null || true
      pressed_at=$waited
    fi
  elif [ "$(boxes)" -gt "$answered" ]; then
    w=$(visible '^(Fehler|Warnung|Ausf.hren)$')
    if [ -n "$w" ]; then
      sleep 0.3
      answered=$((answered + 1))
      text=$(box "$answered")
      echo "[Meldung] $text"
      case "$text" in
        "Soll Setup jetzt gestartet werden?") answer=Ja ;;
        *) answer=OK/Ja ;;
      esac
      echo "  -> $answer"
      xdotool key --window "$w" Return 2>/dev/null || true
    fi
  elif [ "$answered" -eq 0 ] && [ $((waited - pressed_at)) -ge 14 ] &&
       [ "$(visible "$caption")" = "$target" ] &&
       [ "$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | wc -l)" -eq 1 ]; then
    # A key sent before the dialog was ready is lost: the same key again,
    # while nothing has followed the dialog yet.
    xdotool key --window "$target" Return 2>/dev/null || true
    pressed_at=$waited
  fi
  sleep 0.15
  waited=$((waited + 1))
done
if kill -0 "$wpid" 2>/dev/null; then
  echo "== Windows: Wine does not answer; stopped"
  kill "$wpid" 2>/dev/null || true
fi
set +e
wait "$wpid"
win=$?
set -e
# The started SETUP.EXE runs on after the stub has ended: this prefix's
# server ends once it has (and a program left by a run that hung is ended),
# before the display does.
timeout 30 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
echo "-------------------------------------------------------------------"
echo "== Windows: exit code $win"
if [ -d demo-setup ]; then listing demo-setup; fi
if [ -f "$note" ]; then
  printf '%s\n' "== Windows: SETUP.EXE left setup-gelaufen.txt: $(tr -d '\r' < "$note")"
fi
win_result="Windows: $(outcome "$win" "$note")"
echo "== Result: $linux_result; $win_result"
[ "$linux_result" = "Linux: extracted, SETUP.EXE ran (exit 0)" ] &&
  [ "$win_result" = "Windows: extracted, SETUP.EXE ran (exit 0)" ]
