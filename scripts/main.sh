#!/bin/sh
# Installs what is needed, builds the module zorsfx.exe and runs it under Wine.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/install-deps.sh
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DZOR_TESTS=OFF >/dev/null
cmake --build build/win32 -j"${JOBS:-2}" --target zorsfx
echo "module: build/win32/shell/zorsfx.exe ($(stat -c %s build/win32/shell/zorsfx.exe) bytes)"
set +e
WINEPREFIX="$ROOT/build/win32/wineprefix" ./tests/wine/wine-run.sh build/win32/shell/zorsfx.exe "$@"
code=$?
set -e
echo "zorsfx.exe ended with exit code $code"
