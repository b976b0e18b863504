#!/bin/sh
# A long fuzzing campaign: each target runs until it has used the given
# number of processor seconds (not wall-clock seconds, so that a busy machine
# still gives every target the same amount of work), and a table of what each
# run did is printed at the end and kept in $build/campaign.txt.
#   fuzz/campaign.sh CPU_SECONDS [TARGET...]
# A target that crashes is restarted with what remains of its budget; every
# crash, leak, timeout or out-of-memory input is kept under
# $build/artifacts/<target>/ and counted. The corpus grows in
# $build/corpus/<target>/ and is kept between campaigns; seeds come from
# fuzz/corpus/<target>/ and options from fuzz/<target>.options as in
# run_all.sh. ZOR_FUZZ_BUILD chooses the build directory (default
# build/fuzz); ZOR_FUZZ_NICE the niceness (default 10).
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 CPU_SECONDS [TARGET...]" >&2
  exit 2
fi
budget=$1
shift
src=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOR_FUZZ_BUILD:-$src/build/fuzz}
niceness=${ZOR_FUZZ_NICE:-10}
ticks=$(getconf CLK_TCK)

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DZOR_FUZZ=ON -DZOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=""
  for f in "$src"/fuzz/*_fuzz.cpp; do
    targets="$targets $(basename "$f" .cpp)"
  done
fi

# Processor seconds used so far by process $1 (user + system).
cpu_seconds() {
  awk -v t="$ticks" '{ sub(/^.*\) /, ""); print int(($12 + $13) / t) }' "/proc/$1/stat" \
    2>/dev/null || echo 0
}

# Number of inputs kept as findings for target $1.
count_findings() {
  find "$build/artifacts/$1" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
    2>/dev/null | wc -l
}

table="$build/campaign.txt"
mkdir -p "$build"
printf '%-22s %8s %12s %9s %8s %6s %8s\n' target cpu-min executions exec/s features cov findings \
  >"$table"
for t in $targets; do
  if ! cmake --build "$build" -j2 --target "$t" >"$build/$t.build.log" 2>&1; then
    echo "== $t: BUILD FAILED, see $build/$t.build.log"
    printf '%-22s build failed\n' "$t" >>"$table"
    continue
  fi
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  seeds=""
  [ -d "$src/fuzz/corpus/$t" ] && seeds="$src/fuzz/corpus/$t"
  options=""
  [ -f "$src/fuzz/$t.options" ] && options=$(cat "$src/fuzz/$t.options")
  used=0
  runs=0
  executions=0
  log="$build/$t.campaign.log"
  : >"$log"
  echo "== $t for ${budget} processor seconds"
  while [ "$used" -lt "$budget" ]; do
    runs=$((runs + 1))
    # shellcheck disable=SC2086
    nice -n "$niceness" "$build/fuzz/$t" -print_final_stats=1 $options \
      -artifact_prefix="$artifacts" "$corpus" $seeds >>"$log" 2>&1 &
    pid=$!
    left=$((budget - used))
    spent=0
    while kill -0 "$pid" 2>/dev/null; do
      spent=$(cpu_seconds "$pid")
      if [ "$spent" -ge "$left" ]; then
        kill -INT "$pid" 2>/dev/null || true
        break
      fi
      sleep 5
    done
    wait "$pid" 2>/dev/null || true
    used=$((used + spent))
    # A run that stopped within seconds without using its budget is not a
    # crash to retry forever: give up on the target after a few of them.
    if [ "$spent" -lt 2 ] && [ "$runs" -gt 3 ]; then
      echo "   $t stops at once; see $log"
      break
    fi
  done
  executions=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{ s += $2 } END { print s + 0 }')
  last=$(grep -E '^#[0-9]+.*(cov|ft):' "$log" | tail -n 1)
  features=$(printf '%s\n' "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  cov=$(printf '%s\n' "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  rate=0
  [ "$used" -gt 0 ] && rate=$((executions / used))
  findings=$(count_findings "$t")
  minutes=$(awk -v s="$used" 'BEGIN { printf "%.1f", s / 60 }')
  printf '%-22s %8s %12s %9s %8s %6s %8s\n' "$t" "$minutes" "$executions" "$rate" \
    "${features:-?}" "${cov:-?}" "$findings" | tee -a "$table"
done
echo
cat "$table"
