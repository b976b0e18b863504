#!/bin/sh
# Extraction speed of stored entries against a plain copy of the same bytes.
# Packs SIZE MiB of random data (default 1024) into a stored archive with
# zorpack, then times zorx extracting it and cp copying the archive, on the
# same disk, and prints the ratio. Not a test: the numbers depend on the disk.
#   bench/stored_extract.sh [SIZE_MIB] [BUILD_DIR]
# BUILD_DIR holds tools/zorpack/zorpack and tools/zorx/zorx (default
# build/bench-native, configured and built when missing). The scratch files
# go to ZOR_BENCH_DIR (default: a folder under BUILD_DIR).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024}
build=${2:-$src/build/bench-native}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
zorpack=$build/tools/zorpack/zorpack
zorx=$build/tools/zorx/zorx
if [ ! -x "$zorpack" ] || [ ! -x "$zorx" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOR_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target zorpack zorx >/dev/null
fi
work=${ZOR_BENCH_DIR:-$build/stored_extract_bench}
rm -rf "$work"
mkdir -p "$work/src"
trap 'rm -rf "$work"' EXIT

echo "== ${size} MiB of random data"
head -c $((size * 1024 * 1024)) /dev/urandom >"$work/src/data.bin"
"$zorpack" -m store "$work/archive.zor" "$work/src" >/dev/null
rm -rf "$work/src"
sync

# Seconds (with fractions) that a command takes, written to stdout.
seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null
  sync
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

best_zorx=""
best_cp=""
for round in 1 2 3; do
  rm -rf "$work/out" "$work/copy.bin"
  t=$(seconds "$zorx" "$work/archive.zor" "$work/out")
  [ -z "$best_zorx" ] || [ "$(echo "$t < $best_zorx" | bc -l)" = 1 ] && best_zorx=$t
  t=$(seconds cp "$work/archive.zor" "$work/copy.bin")
  [ -z "$best_cp" ] || [ "$(echo "$t < $best_cp" | bc -l)" = 1 ] && best_cp=$t
done
if [ "$(stat -c %s "$work/out/data.bin")" -ne $((size * 1024 * 1024)) ]; then
  echo "the extracted file has the wrong size" >&2
  exit 1
fi

printf 'zorx extract: %.3f s (%.0f MiB/s)\n' "$best_zorx" "$(echo "$size / $best_zorx" | bc -l)"
printf 'cp           : %.3f s (%.0f MiB/s)\n' "$best_cp" "$(echo "$size / $best_cp" | bc -l)"
printf 'ratio zorx/cp: %.2f\n' "$(echo "$best_zorx / $best_cp" | bc -l)"
