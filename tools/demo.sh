#!/bin/sh
# The demo: builds sfx-pack and the stubs, makes self-extracting files from
# demo.lzh (an archive made with jlha by tests/fixtures/jlha/make-demo.sh;
# with --fresh it is made anew with the lha command here), and runs them.
#   1. The Linux stub without a terminal, the answers fed on standard input,
#      so that the whole conversation shows.
#   2. Where mingw-w64, Wine, Xvfb and xdotool are installed, the Windows
#      stub under Wine on a virtual display: the target dialog and the
#      message boxes answered with xdotool, the box texts shown as Wine
#      traces them. Otherwise it says what is missing and leaves it out.
# After each run it lists what was extracted. Exit 0 when every run did.
#   tools/demo.sh [--fresh]        build folder: build-demo/ (SFX_DEMO_BUILD)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SFX_DEMO_BUILD:-$root/build-demo}
archive=$root/tests/fixtures/jlha/demo.lzh
have() { command -v "$1" >/dev/null 2>&1; }

windows=
for tool in i686-w64-mingw32-g++ wine Xvfb xdotool; do
  have "$tool" || { windows="$tool fehlt"; break; }
done

echo "== Bauen: $build"
if have i686-w64-mingw32-g++; then
  JOBS=${JOBS:-4} "$root/tools/build-win32.sh" "$build" -DSFX_BUILD_TESTS=OFF >/dev/null
else
  cmake -S "$root" -B "$build/host" -DSFX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build/host" -j4 --target sfx-lha sfx-pack >/dev/null
fi
pack=$build/host/tools/sfx-pack

work=$(mktemp -d)
xpid=
cleanup() {
  [ -z "$xpid" ] || { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null || true; }
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT
if [ "${1:-}" = "--fresh" ]; then
  cp "$root/tests/fixtures/jlha/make-demo.sh" "$work/"
  "$work/make-demo.sh" >/dev/null
  archive=$work/demo.lzh
fi

# listing FOLDER: the extracted tree with rights, UTC time and size.
listing() {
  echo "== Entpackt (Rechte, Zeit UTC, Größe, Pfad):"
  TZ=UTC find "$1" -printf '%M %TY-%Tm-%Td %TH:%TM:%.2TS %8s %p\n' | sort -k5
}

echo "== Linux: sfx-pack --linux $(basename "$archive") demo-setup"
mkdir "$work/linux"
"$pack" --linux "$archive" "$work/linux/demo-setup"
cd "$work/linux"
echo "== Start in $work/linux: Eingabe = Vorschlag annehmen, dann Setup: Ja"
echo "-------------------------------------------------------------------"
set +e
printf '\nj\n' | TZ=UTC ./demo-setup
linux=$?
set -e
echo "-------------------------------------------------------------------"
echo "== Exit-Code: $linux"
listing demo-setup-Dateien

if [ -n "$windows" ]; then
  echo "== Windows: übersprungen ($windows)"
  exit "$linux"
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

echo "== Windows: sfx-pack $(basename "$archive") demo-setup.exe"
mkdir "$work/win"
"$pack" "$archive" "$work/win/demo-setup.exe"
if ! start_x; then
  echo "== Windows: übersprungen (Xvfb startet nicht)"
  exit "$linux"
fi
# The prefix lives in the build folder; Mono and Gecko are not needed.
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all,+msgbox \
  WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LANG=C LC_ALL=C
timeout 30 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Wine-Präfix anlegen (einmalig): $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

caption='^Halvesund - Selbstentpackendes LHA-Archiv$'
echo "== Start unter Wine in $work/win: Zielordner-Dialog mit Eingabe bestätigen,"
echo "   Setup starten: Nein (SETUP.EXE des Demo-Archivs ist ein Shell-Skript)"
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
      echo "[Dialog \"Halvesund - Selbstentpackendes LHA-Archiv\"] Zielordner: Vorschlag -> Eingabe"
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
        "Soll Setup jetzt gestartet werden?") key=n answer=Nein ;;
        *) key=Return answer=OK/Ja ;;
      esac
      echo "  -> $answer"
      xdotool key --window "$w" "$key" 2>/dev/null || true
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
  echo "== Wine antwortet nicht; abgebrochen"
  kill "$wpid" 2>/dev/null || true
fi
set +e
wait "$wpid"
win=$?
set -e
echo "-------------------------------------------------------------------"
echo "== Exit-Code: $win"
if [ -d demo-setup ]; then listing demo-setup; fi
# This prefix's server (and a program left by a run that hung) ends before
# its display does.
timeout 30 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
[ "$linux" -eq 0 ] && [ "$win" -eq 0 ]
