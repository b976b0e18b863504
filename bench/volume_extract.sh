#!/bin/sh
# What following a volume set costs: zorx extracts SIZE MiB (default 1024)
# packed as one archive and as a set of VOLUME MiB volumes (default 50), in
# FILES stored files of random data (default 16, so 64 MiB each), and the
# ratio of the best of five runs each is printed. The volume switches should
# not show. Not a test: the numbers depend on the disk (each run ends with a
# sync, so the writing back of the output is counted).
#   [FILES=N] bench/volume_extract.sh [SIZE_MIB] [VOLUME_MIB] [BUILD_DIR]
# BUILD_DIR holds tools/zorpack/zorpack and tools/zorx/zorx (default
# build/bench-native, configured and built when missing). The scratch files
# go to ZOR_BENCH_DIR (default: a folder under BUILD_DIR).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024}
files=${FILES:-16}
volume=${2:-50}
build=${3:-$src/build/bench-native}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
zorpack=$build/tools/zorpack/zorpack
zorx=$build/tools/zorx/zorx
if [ ! -x "$zorpack" ] || [ ! -x "$zorx" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOR_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target zorpack zorx >/dev/null
fi
work=${ZOR_BENCH_DIR:-$build/volume_extract_bench}
rm -rf "$work"
mkdir -p "$work/src" "$work/one" "$work/set"
trap 'rm -rf "$work"' EXIT

echo "== ${size} MiB in $files files; one archive against ${volume} MiB volumes"
i=0
while [ $i -lt "$files" ]; do
  i=$((i + 1))
  head -c $((size * 1024 * 1024 / files)) /dev/urandom >"$work/src/data$i.bin"
done
"$zorpack" -m store "$work/one/archive.zor" "$work/src" >/dev/null
"$zorpack" -m store --volume-size "${volume}m" "$work/set/archive.part1.zor" "$work/src" >/dev/null
volumes=$(ls "$work/set" | wc -l)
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

best_one=""
best_set=""
for round in 1 2 3 4 5; do
  rm -rf "$work/out"
  t=$(seconds "$zorx" "$work/one/archive.zor" "$work/out")
  [ -z "$best_one" ] || [ "$(echo "$t < $best_one" | bc -l)" = 1 ] && best_one=$t
  rm -rf "$work/out"
  t=$(seconds "$zorx" "$work/set/archive.part1.zor" "$work/out")
  [ -z "$best_set" ] || [ "$(echo "$t < $best_set" | bc -l)" = 1 ] && best_set=$t
done
total=$(du -cb "$work"/out/* | tail -1 | cut -f1)
if [ "$total" -ne $((size * 1024 * 1024 / files * files)) ]; then
  echo "the extracted files have the wrong size" >&2
  exit 1
fi

printf 'one archive      : %.3f s (%.0f MiB/s)\n' "$best_one" "$(echo "$size / $best_one" | bc -l)"
printf '%3d volumes      : %.3f s (%.0f MiB/s)\n' "$volumes" "$best_set" "$(echo "$size / $best_set" | bc -l)"
printf 'ratio set/single : %.3f\n' "$(echo "$best_set / $best_one" | bc -l)"
