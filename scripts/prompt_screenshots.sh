#!/bin/sh
# Takes the screenshots of the four prompts (docs/prompt-*.png): an
# encrypted installer run without a password into a folder that already
# holds one of its files shows the password, replace and rename prompts;
# the test program prompt_show.exe shows the next-volume prompt. Each window
# is dumped (xwd) and turned into a PNG by scripts/xwd_to_png.py.
#   scripts/prompt_screenshots.sh [OUT-FOLDER]
# The build tree is build/screenshot-win32 (BUILD overrides it), or
# build/screenshot-win64 where this machine cannot run 32-bit programs; the
# prompts run in a Wine virtual desktop on a display of their own, as in
# scripts/screenshot.sh.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--in-session" ]; then
  OUT=$(realpath -m "${1:-$ROOT/docs}")
  cd "$ROOT"
  ./scripts/install-deps.sh
  if sh tests/wine/wine-probe.sh win32 >/dev/null; then
    arch=win32 toolchain=mingw-i686
  else
    arch=win64 toolchain=mingw-x86_64
  fi
  BUILD=$(realpath -m "${BUILD:-$ROOT/build/screenshot-$arch}")
  cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$toolchain.cmake" >/dev/null
  cmake --build "$BUILD" -j"${JOBS:-2}" --target zorsfx uidriver zor_prompt_show zor_host_zorpack
  mkdir -p "$OUT"
  exec env -u DISPLAY ZOR_BUILD_DIR="$BUILD" ZOR_WINE_TIMEOUT=240 \
    "$ROOT/tests/wine/wine-run.sh" "$ROOT/scripts/prompt_screenshots.sh" --in-session "$BUILD" "$OUT"
fi

# In the Wine session that wine-run.sh prepared.
BUILD=$2
OUT=$3
desktop="/desktop=zorshot,640x480"
driver="$BUILD/tests/wine/uidriver.exe"
work="$BUILD/prompt-screenshots"
rm -rf "$work"
mkdir -p "$work/payload/docs" "$work/Demo App/docs"
printf 'Start demo.exe to begin.\r\n' >"$work/payload/docs/manual.txt"
printf 'An older manual.\r\n' >"$work/Demo App/docs/manual.txt"
module="$BUILD/shell/zorsfx.exe"
[ -f "$module" ] || module="$BUILD/shell/zorsfx64.exe"
"$BUILD/host-tools/tools/zorpack/zorpack" -p secret --sfx "$module" "$work/setup.exe" "$work/payload"

if [ -d /usr/share/wine/fonts ]; then
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi

in_desktop() { timeout 60 "$WINELOADER" explorer "$desktop" "$@"; }
drive() { in_desktop "$driver" "$@" | tr -d '\r'; }
# shot TITLE FILE: waits for the window, lets it draw, dumps it as FILE.
shot() {
  i=0
  until xwininfo -name "$1" >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 300 ] || { echo "prompt-screenshots: no window '$1'" >&2; exit 1; }
    sleep 0.1
  done
  drive wait --title "$1" --timeout 30000 >/dev/null
  sleep 1
  xwd -name "$1" -silent >"$work/shot.xwd"
  python3 "$ROOT/scripts/xwd_to_png.py" "$work/shot.xwd" "$OUT/$2"
  echo "prompt-screenshots: $OUT/$2"
}

timeout 60 "$WINELOADER" "$driver" list-windows >/dev/null
title="Tarvolt self-extracting archive"
(cd "$work" && in_desktop ./setup.exe "-d$(printf 'Z:%s' "$work/Demo App" | tr / '\\')") &
installer=$!
i=0
until xwininfo -name "$title" >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -lt 300 ] || { echo "prompt-screenshots: the installer shows no dialog" >&2; exit 1; }
  sleep 0.1
done
drive wait --title "$title" --timeout 30000 >/dev/null
drive click --title "$title" --id 1
drive wait --title "Enter password" --timeout 30000 >/dev/null
drive set-text --title "Enter password" --id 101 --text secret
shot "Enter password" prompt-password.png
drive click --title "Enter password" --id 1
shot "Confirm file replace" prompt-replace.png
drive click --title "Confirm file replace" --id 110
shot "Rename" prompt-rename.png
drive set-text --title "Rename" --id 102 --text 'docs\manual-new.txt'
drive click --title "Rename" --id 1
wait "$installer" || true

(cd "$work" && in_desktop "$BUILD/tests/wine/prompt_show.exe" 'D:\Demo App\setup.z02') &
shower=$!
shot "Next volume is required" prompt-next-volume.png
drive click --title "Next volume is required" --id 2
wait "$shower" || true
rm -rf "$work"
