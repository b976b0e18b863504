#!/bin/sh
# Installs what is needed, builds the module zorsfx.exe and the archive
# writer, packs the example folder into a demo installer and runs it under
# Wine: first with its dialog (it installs by itself, -s2), then silently
# (-s1), and lists what each run extracted.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/install-deps.sh
JOBS=${JOBS:-2}
OUT="$ROOT/build/demo"

cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DZOR_TESTS=OFF >/dev/null
cmake --build build/win32 -j"$JOBS" --target zorsfx
cmake -S . -B build/native -DZOR_TESTS=OFF >/dev/null
cmake --build build/native -j"$JOBS" --target zorpack

MODULE=build/win32/shell/zorsfx.exe
echo "module: $MODULE ($(stat -c %s "$MODULE") bytes)"
rm -rf "$OUT" && mkdir -p "$OUT"
build/native/tools/zorpack/zorpack --sfx "$MODULE" "$OUT/demo-setup.exe" examples/demo
echo "installer: $OUT/demo-setup.exe ($(stat -c %s "$OUT/demo-setup.exe") bytes)"

export WINEPREFIX="$ROOT/build/win32/wineprefix" ZOR_BUILD_DIR="$ROOT/build/win32"
run_installer() {
  dest=$1
  shift
  set +e
  ./tests/wine/wine-run.sh "$OUT/demo-setup.exe" "$@" "-dZ:$(echo "$dest" | tr / '\\\\')"
  code=$?
  set -e
  echo "demo-setup.exe $* ended with exit code $code; extracted into $dest:"
  (cd "$dest" 2>/dev/null && find . -type f | sort | sed 's/^/  /') || echo "  (nothing)"
}
mkdir -p "$OUT/with dialog" "$OUT/silent"
run_installer "$OUT/with dialog" -s2
run_installer "$OUT/silent" -s1
