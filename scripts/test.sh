#!/bin/sh
# Installs what is needed, builds the three trees and runs every test:
# native unit and tool tests (with AddressSanitizer and UBSan), the Windows
# unit tests and module tests under Wine for each architecture this machine
# can run (x86-64 always, x86 where 32-bit programs run; elsewhere the 32-bit
# files are built and checked as files), and a short run of every fuzzer.
# build/wine-arch.txt records which module architectures ran.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/install-deps.sh
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

# Which Windows architectures run here; neither is a broken machine.
probe() { sh tests/wine/wine-probe.sh "$1"; }
runs64=yes runs32=yes
why64=$(probe win64) || runs64=no
why32=$(probe win32) || runs32=no
if [ $runs64 = no ] && [ $runs32 = no ]; then
  echo "test.sh: no Wine can run here, so no Windows test can run:" >&2
  echo "  64-bit: $why64" >&2
  echo "  32-bit: $why32" >&2
  exit 1
fi

echo "== native build (ASan + UBSan)"
cmake -S . -B build/test-native -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON >/dev/null
cmake --build build/test-native -j"$JOBS"

echo "== Windows build, x86-64"
cmake -S . -B build/test-win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build build/test-win64 -j"$JOBS"

echo "== Windows build, x86"
# The x86-64 tree's zorpack serves both trees: it is a host tool.
cmake -S . -B build/test-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
  -DZOR_HOST_ZORPACK="$ROOT/build/test-win64/host-tools/tools/zorpack/zorpack" >/dev/null
cmake --build build/test-win32 -j"$JOBS"

echo "== native tests"
(cd build/test-native && ctest --output-on-failure -j"$JOBS")

record=build/wine-arch.txt
: >"$record"
if [ $runs64 = yes ]; then
  echo "== Windows tests under 64-bit Wine (zorsfx64.exe)"
  (cd build/test-win64 && ctest --output-on-failure)
  echo "x86-64: zorsfx64.exe and the Windows tests ran under 64-bit Wine ($why64)" >>"$record"
else
  echo "== Windows tests, x86-64: file checks only"
  (cd build/test-win64 && ctest --output-on-failure -L file)
  echo "x86-64: built and checked as a file, not run: $why64" >>"$record"
  echo "zorsfx64.exe was built and checked as a file, but not run, because $why64"
fi
if [ $runs32 = yes ]; then
  echo "== Windows tests under 32-bit Wine (zorsfx.exe)"
  (cd build/test-win32 && ctest --output-on-failure)
  echo "x86: zorsfx.exe and the Windows tests ran under 32-bit Wine ($why32)" >>"$record"
else
  echo "== Windows tests, x86: file checks only"
  (cd build/test-win32 && ctest --output-on-failure -L file)
  echo "x86: built and checked as a file, not run: $why32" >>"$record"
  echo "The 32-bit module zorsfx.exe was built and checked as a file, but not run: $why32."
fi

if [ -x fuzz/run_all.sh ] && [ "$FUZZ_SECONDS" -gt 0 ]; then
  echo "== fuzzers, ${FUZZ_SECONDS}s each"
  ./fuzz/run_all.sh "$FUZZ_SECONDS"
fi
echo "== all tests passed"
