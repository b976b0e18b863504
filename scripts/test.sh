#!/bin/sh
# Installs what is needed, builds both trees and runs every test:
# native unit and tool tests (with AddressSanitizer and UBSan), the Windows
# unit tests and module tests under Wine, and a short run of every fuzzer.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/install-deps.sh
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

echo "== native build (ASan + UBSan)"
cmake -S . -B build/test-native -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON >/dev/null
cmake --build build/test-native -j"$JOBS"

echo "== Windows build"
cmake -S . -B build/test-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
cmake --build build/test-win32 -j"$JOBS"

echo "== native tests"
(cd build/test-native && ctest --output-on-failure -j"$JOBS")

echo "== Windows tests under Wine"
(cd build/test-win32 && ctest --output-on-failure)

if [ -x fuzz/run_all.sh ] && [ "$FUZZ_SECONDS" -gt 0 ]; then
  echo "== fuzzers, ${FUZZ_SECONDS}s each"
  ./fuzz/run_all.sh "$FUZZ_SECONDS"
fi
echo "== all tests passed"
