#!/bin/sh
# Builds every fuzz/*_fuzz.cpp target in its own build directory and runs each
# for the given number of seconds.
#   fuzz/run_all.sh SECONDS [TARGET...]
# Seeds come from fuzz/corpus/<target>/ when that folder exists, and extra
# libFuzzer flags from fuzz/<target>.options (one line) when it exists; the growing
# corpus and any crash files stay in the build directory
# (ZOR_FUZZ_BUILD, default build/fuzz). Exits non-zero when a target failed.
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
src=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_FUZZ_BUILD:-$src/build/fuzz}

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DZOR_FUZZ=ON -DZOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=""
  for f in "$src"/fuzz/*_fuzz.cpp; do
    [ -e "$f" ] || continue
    targets="$targets $(basename "$f" .cpp)"
  done
fi
if [ -z "$targets" ]; then
  echo "no fuzz targets" >&2
  exit 0
fi
failed=""
for t in $targets; do
  # One target that does not build must not hide the others' results.
  if ! cmake --build "$build" -j2 --target "$t" >"$build/$t.build.log" 2>&1; then
    echo "== $t: BUILD FAILED, see $build/$t.build.log"
    grep -m 5 -E "error" "$build/$t.build.log" || true
    failed="$failed $t"
    continue
  fi
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  seeds=""
  [ -d "$src/fuzz/corpus/$t" ] && seeds="$src/fuzz/corpus/$t"
  options=""
  [ -f "$src/fuzz/$t.options" ] && options=$(cat "$src/fuzz/$t.options")
  echo "== $t for ${seconds}s"
  # shellcheck disable=SC2086
  if "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 $options \
      -artifact_prefix="$artifacts" "$corpus" $seeds >"$build/$t.log" 2>&1; then
    echo "   ok: $(grep -E '^stat::number_of_executed_units' "$build/$t.log" | sed 's/.*: *//') runs"
  else
    echo "   FAILED: see $build/$t.log and $artifacts"
    tail -n 30 "$build/$t.log"
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "failed:$failed"
  exit 1
fi
echo "all fuzz targets passed"
