#!/bin/sh
# Takes the screenshot of the installation dialog at work (docs/dialog.png):
# builds the module, the UI driver and zorpack, packs a demo installer, runs
# it under Wine on a display of its own (Xvfb), presses Install and dumps the
# dialog's window while the files are being extracted. The dump (xwd) becomes
# a PNG through scripts/xwd_to_png.py.
#   scripts/screenshot.sh [OUT.png]
# ZOR_SHOT_CATALOGUE names a message catalogue to build the installer with,
# and ZOR_SHOT_TITLE the dialog's caption it translates to (docs/dialog-de.png,
# docs/dialog-rtl.png).
# The build tree is build/screenshot-win32 (BUILD overrides it), with a Wine
# prefix of its own; where this machine cannot run 32-bit programs, it is
# build/screenshot-win64 with the 64-bit module, which looks the same. The dialog runs in a Wine virtual desktop, so that Wine
# draws the window's caption and frame itself (there is no window manager).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--in-session" ]; then
  OUT=$(realpath -m "${1:-$ROOT/docs/dialog.png}")
  cd "$ROOT"
  ./scripts/install-deps.sh
  if sh tests/wine/wine-probe.sh win32 >/dev/null; then
    arch=win32 toolchain=mingw-i686
  else
    arch=win64 toolchain=mingw-x86_64
  fi
  BUILD=$(realpath -m "${BUILD:-$ROOT/build/screenshot-$arch}")
  cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$toolchain.cmake" >/dev/null
  cmake --build "$BUILD" -j"${JOBS:-2}" --target zorsfx uidriver zor_host_zorpack
  mkdir -p "$(dirname "$OUT")"
  # Always a display of its own: the picture must not depend on the desktop
  # it was taken on.
  exec env -u DISPLAY ZOR_BUILD_DIR="$BUILD" ZOR_WINE_TIMEOUT=240 \
    "$ROOT/tests/wine/wine-run.sh" "$ROOT/scripts/screenshot.sh" --in-session "$BUILD" "$OUT"
fi

# In the Wine session that wine-run.sh prepared.
BUILD=$2
OUT=$3
title="${ZOR_SHOT_TITLE:-Tarvolt self-extracting archive}"
desktop="/desktop=zorshot,800x600"
driver="$BUILD/tests/wine/uidriver.exe"
work="$BUILD/screenshot"
rm -rf "$work"
mkdir -p "$work/payload/docs" "$work/payload/data"

# The demo application: a few small files and enough data (incompressible,
# a few seconds' worth) for the progress bar to be caught on its way.
printf 'Demo App\r\n\r\nInstalled by a Zor self-extracting archive.\r\n' >"$work/payload/readme.txt"
printf 'Start demo.exe to begin.\r\n' >"$work/payload/docs/manual.txt"
head -c 300000 /dev/urandom >"$work/payload/demo.exe"
for part in 1 2 3 4 5 6; do
  head -c "${ZOR_SHOT_PART_SIZE:-40000000}" /dev/urandom >"$work/payload/data/part$part.dat"
done
module="$BUILD/shell/zorsfx.exe"
[ -f "$module" ] || module="$BUILD/shell/zorsfx64.exe"
"$BUILD/host-tools/tools/zorpack/zorpack" ${ZOR_SHOT_CATALOGUE:+--catalogue "$ZOR_SHOT_CATALOGUE"} \
  --sfx "$module" "$work/setup.exe" "$work/payload"

# Wine's own fonts (package fonts-wine) draw the caption buttons (Marlett)
# and the dialog font as Windows would; placed in the prefix, they are found
# even where Wine does not look in their installed folder.
if [ -d /usr/share/wine/fonts ]; then
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi

# Both the installer and the driver run in the same virtual desktop.
in_desktop() { timeout 60 "$WINELOADER" explorer "$desktop" "$@"; }
drive() { in_desktop "$driver" "$@" | tr -d '\r'; }

# A first run settles Wine's font cache, so that the polling below is quick.
timeout 60 "$WINELOADER" "$driver" list-windows >/dev/null
(cd "$work" && in_desktop ./setup.exe "-dC:\\Program Files\\Demo App") &
installer=$!
# The driver joins the desktop that the installer opens: two programs that
# both find no desktop yet would both try to create it.
i=0
until xwininfo -name "$title" >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -lt 300 ] || { echo "screenshot: the installer shows no dialog" >&2; exit 1; }
  sleep 0.1
done
drive wait --title "$title" --timeout 30000 >/dev/null
drive click --title "$title" --id 1
# On its way: the log shows the first files, the bar is well begun.
taken=no
# A driver run that fails now and then (a Wine process joining a desktop can
# lose a race with X) is simply repeated while the dialog is there.
while [ $taken = no ] && xwininfo -name "$title" >/dev/null 2>&1; do
  pos=$(drive get-pos --title "$title" --id 104 2>/dev/null || true)
  seen="${seen:-}${seen:+ }${pos:-?}"
  case "$pos" in
    '' | *[!0-9]*) continue ;;
  esac
  if [ "$pos" -ge 25 ] && xwd -name "$title" -silent >"$work/dialog.xwd"; then
    taken=yes
  fi
done
drive click --title "$title" --id 2 >/dev/null 2>&1 || true
wait "$installer" || true
[ $taken = yes ] || {
  echo "screenshot: the dialog was not caught during the installation (positions seen: ${seen:-none})" >&2
  exit 1
}
python3 "$ROOT/scripts/xwd_to_png.py" "$work/dialog.xwd" "$OUT"
rm -rf "$work"
echo "screenshot: $OUT"
