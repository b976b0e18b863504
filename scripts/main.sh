#!/bin/sh
# Installs what is needed, builds both modules (zorsfx.exe, x86, and
# zorsfx64.exe, x86-64) and the archive writer, packs the example folder into
# a demo installer and runs it under Wine: first with its dialog (it installs
# by itself, -s2), then silently (-s1), and lists what each run extracted.
# The installer is made with the module this machine can run: the 32-bit one
# where 32-bit programs run, else the 64-bit one. It says which.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/install-deps.sh
JOBS=${JOBS:-2}
OUT="$ROOT/build/demo"

for arch in win32 win64; do
  case $arch in
    win32) toolchain=mingw-i686 ;;
    win64) toolchain=mingw-x86_64 ;;
  esac
  cmake -S . -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$toolchain.cmake" -DZOR_TESTS=OFF >/dev/null
  cmake --build "build/$arch" -j"$JOBS" --target zorsfx
done
cmake -S . -B build/native -DZOR_TESTS=OFF >/dev/null
cmake --build build/native -j"$JOBS" --target zorpack
for module in build/win32/shell/zorsfx.exe build/win64/shell/zorsfx64.exe; do
  echo "module: $module ($(stat -c %s "$module") bytes)"
done

if why=$(sh tests/wine/wine-probe.sh win32); then
  arch=win32 MODULE=build/win32/shell/zorsfx.exe
  echo "running the demo with the 32-bit module zorsfx.exe (32-bit Wine: $why)"
elif why64=$(sh tests/wine/wine-probe.sh win64); then
  arch=win64 MODULE=build/win64/shell/zorsfx64.exe
  echo "running the demo with the 64-bit module zorsfx64.exe: $why"
else
  echo "main.sh: no Wine can run here: $why; $why64" >&2
  exit 1
fi
rm -rf "$OUT" && mkdir -p "$OUT"
build/native/tools/zorpack/zorpack --sfx "$MODULE" "$OUT/demo-setup.exe" examples/demo
echo "installer: $OUT/demo-setup.exe ($(stat -c %s "$OUT/demo-setup.exe") bytes)"

export ZOR_BUILD_DIR="$ROOT/build/$arch"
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
