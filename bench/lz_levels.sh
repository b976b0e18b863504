#!/bin/sh
# Size and compression speed of zorpack's LZ at every level, next to
# `gzip -9` and `xz -9` on the same corpus (the LZ benchmark's 128 MiB of
# headers and programs), all in processor time. Needs xz and gzip.
#   bench/lz_levels.sh [BUILD_DIR]   (default build/bench, with -DZOR_BENCH=ON)
set -eu
build=${1:-build/bench}
cmake --build "$build" --target lz_bench >/dev/null
LZ_BENCH_LEVELS=1 LZ_BENCH_TOOLS=1 "$build/bench/lz_bench" --benchmark_filter='^$'
