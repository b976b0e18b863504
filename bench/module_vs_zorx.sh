#!/bin/sh
# End to end: what an installer costs to run, in time and memory.
#
#   bench/module_vs_zorx.sh [WINDOWS_BUILD [NATIVE_BUILD]]
#
# WINDOWS_BUILD is a 64-bit tree (cmake/mingw-x86_64.cmake; default
# build/win64) holding shell/zorsfx64.exe; NATIVE_BUILD a Release tree with
# -DZOR_BENCH=ON (default build/bench) holding zorpack, zorx and
# bench/archive_decode. Missing trees and targets are configured and built.
#
# The corpus: MIB MiB (default 256) of files present on any machine of this
# kind, taken in sorted path order so that a machine always packs the same
# bytes: 7/16 programs (/usr/bin), 6/16 text (/usr/include) and 3/16 data
# that is already compressed (the largest compressed files under
# /usr/share, topped up with AES-CTR noise from a fixed key). zorpack packs
# it into installers with the 64-bit module: stored (-m store) and LZ
# (-m lz), and, for the memory table, PPM with a 256 MiB model (-m PPM,
# default ppm:8:256) and LZ with the x86 and with the delta:4 filter.
#
# Time (best of RUNS runs, default 3; the tools take turns within a round):
#  - cp -r of the corpus folder;
#  - win_copy under the same Wine: a plain Windows program that copies the
#    corpus file by file as the module writes it (create, 64 KiB writes,
#    time, close) and does nothing else, the platform's floor;
#  - archive_decode: the decoder alone, every entry decoded to memory and
#    checked, no file written;
#  - zorx, natively;
#  - the module under 64-bit Wine: the wine64 loader started directly
#    (WINEARCH=win64, the prefix of WINDOWS_BUILD, an Xvfb display: all
#    through tests/wine/wine-run.sh), silent (-s1) into a folder given with -d.
#    Its start-up (Wine's and the dialog's) is the time of an installer of
#    one small file, and is subtracted ("net").
# Before each timed run the previous output is removed, dirty pages are
# written back (sync, not timed) and the input is read once, so every tool
# starts with its input cached and nothing of the last run to write; the
# time ends when the tool exits, before its output reaches the disk. Wall
# time and processor time (user + system, with the wineserver's share for
# the module) are given, the latter being steadier on a shared machine.
#
# Memory: the peak resident set of each process, ru_maxrss from GNU time
# (/usr/bin/time -f %M) around the wine64 loader, whose process becomes the
# installer's (the wineserver runs apart, started before, and is not
# counted); zorx and archive_decode likewise.
#
# Environment: MIB, RUNS, PPM (the PPM method), MEMORY=0 (time only: no
# PPM or filtered installers), ZOR_BENCH_DIR (scratch
# folder, default under NATIVE_BUILD), ZOR_BENCH_KEEP=1 (keep the corpus and
# installers for the next run; installers are repacked when the module is
# newer). Not a test: the figures depend on the machine and its load.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SELF="$ROOT/bench/module_vs_zorx.sh"

if [ -z "${ZOR_E2E_STAGE:-}" ]; then
  WIN=${1:-$ROOT/build/win64}
  NAT=${2:-$ROOT/build/bench}
  case $WIN in /*) ;; *) WIN=$(pwd)/$WIN ;; esac
  case $NAT in /*) ;; *) NAT=$(pwd)/$NAT ;; esac
  if [ ! -f "$WIN/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$WIN" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
  fi
  cmake --build "$WIN" -j2 --target zorsfx win_copy >/dev/null
  [ -f "$WIN/shell/zorsfx64.exe" ] || { echo "$WIN is not a 64-bit Windows tree" >&2; exit 2; }
  if [ ! -f "$NAT/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$NAT" -DCMAKE_BUILD_TYPE=Release -DZOR_BENCH=ON -DZOR_TESTS=OFF >/dev/null
  fi
  cmake --build "$NAT" -j2 --target zorpack zorx archive_decode >/dev/null
  work=${ZOR_BENCH_DIR:-$NAT/module_vs_zorx_bench}
  mkdir -p "$work"
  [ "${ZOR_BENCH_KEEP:-}" = 1 ] || trap 'rm -rf "$work"' EXIT
  export ZOR_E2E_STAGE=prepare ZOR_E2E_WIN="$WIN" ZOR_E2E_NAT="$NAT" ZOR_E2E_WORK="$work"
  sh "$SELF"
  # The rest runs inside one Wine session: one display, one wineserver.
  export ZOR_E2E_STAGE=run ZOR_BUILD_DIR="$WIN" ZOR_WINE_ARCH=win64 ZOR_WINE_TIMEOUT=14400
  "$ROOT/tests/wine/wine-run.sh" "$SELF"
  exit $?
fi

WIN=$ZOR_E2E_WIN
NAT=$ZOR_E2E_NAT
work=$ZOR_E2E_WORK
MIB=${MIB:-256}
RUNS=${RUNS:-3}
PPM=${PPM:-ppm:8:256}
MODULE=$WIN/shell/zorsfx64.exe
WINCOPY=$WIN/win_copy.exe
ZORPACK=$NAT/tools/zorpack/zorpack
ZORX=$NAT/tools/zorx/zorx
DECODE=$NAT/bench/archive_decode
corpus=$work/corpus

# Installers: name|zorpack options. The first two are timed.
INSTALLERS="store|-m store
lz|-m lz"
[ "${MEMORY:-1}" = 0 ] || INSTALLERS="$INSTALLERS
ppm|-m $PPM
x86|-m lz --filter x86
delta|-m lz --filter delta:4"

# ---------------------------------------------------------------- corpus --

# Files that find finds with the arguments given (paths, then tests), as
# lines of size and path, in sorted path order: regular files below 16 MiB whose names Windows takes, one of any
# set of names that differ only in case.
list_files() {
  find "$@" -type f -size -16M -readable -printf '%p\t%s\n' 2>/dev/null | LC_ALL=C sort |
    grep -v '[:*?"<>|\\]' | awk -F '\t' '!seen[tolower($1)]++ { print $2 " " $1 }'
}

# Copies the listed files (stdin, from list_files) into DEST, keeping their
# paths, until BYTES bytes are there; the last file is cut to fit. Prints
# the bytes still missing.
take_files() {
  dest=$1
  want=$2
  mkdir -p "$dest"
  rm -f "$work/take.list" "$work/take.cut"
  awk -v want="$want" -v list="$work/take.list" -v cut="$work/take.cut" '
    { size = $1; path = substr($0, index($0, " ") + 1)
      if (size == 0) next
      if (got + size <= want) { print path > list; got += size; next }
      if (want > got) { print (want - got) " " path > cut; got = want }
      exit }
    END { print want - got }' >"$work/take.left"
  if [ -s "$work/take.list" ]; then
    tar -cf - -T "$work/take.list" 2>/dev/null | tar -xf - -C "$dest"
  fi
  if [ -s "$work/take.cut" ]; then
    read -r bytes path <"$work/take.cut"
    mkdir -p "$dest/$(dirname "$path")"
    head -c "$bytes" "$path" >"$dest/$path"
  fi
  cat "$work/take.left"
  rm -f "$work/take.list" "$work/take.cut" "$work/take.left"
}

# Pseudo-random bytes that are the same everywhere: AES-CTR of zeros.
noise() {
  head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt \
    -K 000102030405060708090a0b0c0d0e0f -iv "$2" 2>/dev/null
}

make_corpus() {
  rm -rf "$corpus"
  mkdir -p "$corpus"
  total=$((MIB * 1048576))
  programs=$((total / 16 * 7))
  text=$((total / 16 * 6))
  packed=$((total - programs - text))
  list_files /usr/bin | take_files "$corpus/programs" "$programs" >/dev/null
  list_files /usr/include | take_files "$corpus/text" "$text" >/dev/null
  left=$(list_files /usr/share -size +64k \( -name '*.gz' -o -name '*.xz' -o -name '*.bz2' \
    -o -name '*.zip' -o -name '*.jar' -o -name '*.png' -o -name '*.jpg' \) |
    take_files "$corpus/data" "$packed")
  i=0
  while [ "$left" -gt 0 ]; do
    i=$((i + 1))
    n=$((left < 4194304 ? left : 4194304))
    noise "$n" "$(printf '%032x' "$i")" >"$corpus/data/blob$i.bin"
    left=$((left - n))
  done
  rm -f "$work/packed.list"
}

corpus_bytes() { find "$1" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }'; }
corpus_files() { find "$1" -type f | wc -l; }

if [ "$ZOR_E2E_STAGE" = prepare ]; then
  if [ ! -f "$work/corpus.ready" ] || [ "$(cat "$work/corpus.ready")" != "$MIB" ]; then
    echo "== corpus: $MIB MiB" >&2
    make_corpus
    echo "$MIB" >"$work/corpus.ready"
    rm -f "$work"/setup-*.exe
  fi
  # One small file: the installer whose run is the module's start-up.
  mkdir -p "$work/tiny"
  printf 'one small file\n' >"$work/tiny/readme.txt"
  { echo "tiny|-m store"; echo "$INSTALLERS"; } >"$work/installers.list"
  while IFS='|' read -r name options; do
    setup="$work/setup-$name.exe"
    [ -f "$setup" ] && [ ! "$MODULE" -nt "$setup" ] && continue
    echo "== packing $name ($options)" >&2
    source=$corpus
    [ "$name" = tiny ] && source=$work/tiny
    # shellcheck disable=SC2086
    "$ZORPACK" $options --sfx "$MODULE" "$setup" "$source" >/dev/null
  done <"$work/installers.list"
  exit 0
fi

# ----------------------------------------------------------- Wine session --

# The wineserver is started here, persistent, so that no run pays for its
# start and its processor time can be read; whatever server the session's
# start left behind is waited out first.
"$WINESERVER" -w
"$WINESERVER" -f -p &
server=$!
sleep 1
[ -r "/proc/$server/stat" ] || { echo "another wineserver runs for $WINEPREFIX" >&2; exit 1; }
trap '"$WINESERVER" -k 2>/dev/null; wait "$server" 2>/dev/null' EXIT
"$WINELOADER" "$work/setup-tiny.exe" -s1 "-dZ:$(printf '%s' "$work/out" | tr / '\\')" >/dev/null 2>&1 || true
rm -rf "$work/out"

server_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
hz=$(getconf CLK_TCK)

# One timed run of "$@" (stdout dropped): sets the globals wall, cpu
# (seconds) and rss (KiB). The wineserver's processor time is added for
# Wine runs.
timed() {
  t0=$(date +%s.%N)
  s0=$(server_ticks)
  rc=0
  /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" >/dev/null 2>"$work/run.err" || rc=$?
  t1=$(date +%s.%N)
  s1=$(server_ticks)
  if [ $rc -ne 0 ]; then
    echo "failed ($rc): $*" >&2
    cat "$work/run.err" >&2
    exit 1
  fi
  read -r user sys rss <"$work/time.out"
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  extra=0
  case "$1" in "$WINELOADER") extra=$((s1 - s0)) ;; esac
  cpu=$(awk -v u="$user" -v s="$sys" -v e="$extra" -v hz="$hz" 'BEGIN { printf "%.3f", u + s + e / hz }')
}

# Readies a run: no output left, nothing dirty, the input cached.
ready() {
  rm -rf "$work/out"
  sync
  if [ -d "$1" ]; then tar -cf - -C "$1" . | cat >/dev/null; else cat "$1" >/dev/null; fi
}

# Keeps the smaller value: keep_min VAR VALUE.
keep_min() {
  eval "old=\${$1:-}"
  if [ -z "$old" ] || awk -v a="$2" -v b="$old" 'BEGIN { exit !(a < b) }'; then eval "$1=\$2"; fi
}
keep_max() {
  eval "old=\${$1:-}"
  if [ -z "$old" ] || [ "$2" -gt "$old" ]; then eval "$1=\$2"; fi
}

windest="Z:$(printf '%s' "$work/out" | tr / '\\')"
wincorpus="Z:$(printf '%s' "$corpus" | tr / '\\')"

# run_tool TOOL INSTALLER: one run, results kept under TOOL_INSTALLER.
run_tool() {
  tool=$1
  name=$2
  setup=$work/setup-$name.exe
  case $tool in
    cp) ready "$corpus"; timed cp -r "$corpus" "$work/out" ;;
    wincopy) ready "$corpus"; timed "$WINELOADER" "$WINCOPY" "$wincorpus" "$windest" ;;
    decode) ready "$setup"; timed "$DECODE" "$setup" ;;
    zorx) ready "$setup"; timed "$ZORX" "$setup" "$work/out" ;;
    module) ready "$setup"; timed "$WINELOADER" "$setup" -s1 "-d$windest" ;;
  esac
  keep_min "wall_${tool}_$name" "$wall"
  keep_min "cpu_${tool}_$name" "$cpu"
  keep_max "rss_${tool}_$name" "$rss"
}

# The output of the last run holds the corpus: as many files, as many bytes.
check_output() {
  if [ "$(corpus_files "$work/out")" -ne "$(corpus_files "$corpus")" ] ||
    [ "$(corpus_bytes "$work/out")" -ne "$(corpus_bytes "$corpus")" ]; then
    echo "$1 did not extract the corpus whole" >&2
    exit 1
  fi
}

load_before=$(uptime)
echo "== timing: store and lz, best of $RUNS" >&2
round=0
while [ $round -lt "$RUNS" ]; do
  round=$((round + 1))
  run_tool module tiny
  run_tool cp corpus
  run_tool wincopy corpus
  [ $round -eq 1 ] && check_output "win_copy"
  for name in store lz; do
    run_tool decode "$name"
    run_tool zorx "$name"
    [ $round -eq 1 ] && check_output "zorx ($name)"
    run_tool module "$name"
    [ $round -eq 1 ] && check_output "the module ($name)"
  done
done
[ "${MEMORY:-1}" = 0 ] || echo "== memory: $PPM and filters, one run each" >&2
for name in $([ "${MEMORY:-1}" = 0 ] || echo ppm x86 delta); do
  run_tool decode "$name"
  run_tool zorx "$name"
  check_output "zorx ($name)"
  run_tool module "$name"
  check_output "the module ($name)"
done
rm -rf "$work/out"
load_after=$(uptime)

# ----------------------------------------------------------------- report --

get() { eval "echo \${$1:-}"; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

echo
echo "Corpus: $(corpus_bytes "$corpus") bytes in $(corpus_files "$corpus") files" \
  "(programs $(corpus_files "$corpus/programs"), text $(corpus_files "$corpus/text")," \
  "compressed data $(corpus_files "$corpus/data"))"
for name in store lz $([ "${MEMORY:-1}" = 0 ] || echo ppm x86 delta); do
  printf '  installer %-6s %11d bytes\n' "$name" "$(stat -c %s "$work/setup-$name.exe")"
done
echo "Load before: $load_before"
echo "Load after:  $load_after"
echo
echo "Time in seconds, best of $RUNS: wall / processor (user + system; the module's with the wineserver's)"
printf '%-40s %-18s %-18s\n' "" store lz
printf '%-40s %-18s %-18s\n' "cp -r of the corpus" "$(get wall_cp_corpus) / $(get cpu_cp_corpus)" "(same)"
printf '%-40s %-18s %-18s\n' "win_copy under Wine" "$(get wall_wincopy_corpus) / $(get cpu_wincopy_corpus)" "(same)"
startw=$(get wall_module_tiny)
startc=$(get cpu_module_tiny)
printf '%-40s %-18s %-18s\n' "module start-up (installer of one file)" "$startw / $startc" "(same)"
for what in decode zorx module; do
  case $what in
    decode) label="decoder alone (archive_decode)" ;;
    zorx) label="zorx" ;;
    module) label="module under Wine" ;;
  esac
  printf '%-40s %-18s %-18s\n' "$label" "$(get wall_${what}_store) / $(get cpu_${what}_store)" \
    "$(get wall_${what}_lz) / $(get cpu_${what}_lz)"
done
for name in store lz; do
  eval "net_w_$name=\$(sub \"\$(get wall_module_$name)\" \"$startw\")"
  eval "net_c_$name=\$(sub \"\$(get cpu_module_$name)\" \"$startc\")"
done
printf '%-40s %-18s %-18s\n' "module, net of start-up" "$net_w_store / $net_c_store" "$net_w_lz / $net_c_lz"
printf '%-40s %-18s %-18s\n' "module net - decoder" \
  "$(sub "$net_w_store" "$(get wall_decode_store)") / $(sub "$net_c_store" "$(get cpu_decode_store)")" \
  "$(sub "$net_w_lz" "$(get wall_decode_lz)") / $(sub "$net_c_lz" "$(get cpu_decode_lz)")"
printf '%-40s %-18s %-18s\n' "zorx - decoder" \
  "$(sub "$(get wall_zorx_store)" "$(get wall_decode_store)") / $(sub "$(get cpu_zorx_store)" "$(get cpu_decode_store)")" \
  "$(sub "$(get wall_zorx_lz)" "$(get wall_decode_lz)") / $(sub "$(get cpu_zorx_lz)" "$(get cpu_decode_lz)")"
printf '%-40s %-18s %-18s\n' "ratio module net / zorx" \
  "$(ratio "$net_w_store" "$(get wall_zorx_store)") / $(ratio "$net_c_store" "$(get cpu_zorx_store)")" \
  "$(ratio "$net_w_lz" "$(get wall_zorx_lz)") / $(ratio "$net_c_lz" "$(get cpu_zorx_lz)")"
printf '%-40s %-18s %-18s\n' "ratio module (whole run) / cp -r" \
  "$(ratio "$(get wall_module_store)" "$(get wall_cp_corpus)") / $(ratio "$(get cpu_module_store)" "$(get cpu_cp_corpus)")" \
  "$(ratio "$(get wall_module_lz)" "$(get wall_cp_corpus)") / $(ratio "$(get cpu_module_lz)" "$(get cpu_cp_corpus)")"
printf '%-40s %-18s %-18s\n' "ratio module (whole run) / win_copy" \
  "$(ratio "$(get wall_module_store)" "$(get wall_wincopy_corpus)") / $(ratio "$(get cpu_module_store)" "$(get cpu_wincopy_corpus)")" \
  "$(ratio "$(get wall_module_lz)" "$(get wall_wincopy_corpus)") / $(ratio "$(get cpu_module_lz)" "$(get cpu_wincopy_corpus)")"
printf '%-40s %-18s %-18s\n' "ratio win_copy / cp -r" \
  "$(ratio "$(get wall_wincopy_corpus)" "$(get wall_cp_corpus)") / $(ratio "$(get cpu_wincopy_corpus)" "$(get cpu_cp_corpus)")" "(same)"
verdict=$(awk -v m="$(get wall_module_store)" -v c="$(get wall_cp_corpus)" \
  'BEGIN { print (m <= 1.3 * c) ? "within" : "NOT within" }')
echo "The stored installer extracts $verdict 1.3 times the copy's wall time."
echo
echo "Peak resident set in MiB (ru_maxrss; the module's is the whole Wine process)"
printf '%-26s %8s %14s %8s %8s\n' installer module "module-startup" zorx decoder
startr=$(get rss_module_tiny)
printf '%-26s %8s %14s %8s %8s\n' "one small file" "$(mib "$startr")" 0 - -
for name in store lz $([ "${MEMORY:-1}" = 0 ] || echo ppm x86 delta); do
  case $name in
    store) label="store" ;;
    lz) label="lz" ;;
    ppm) label="$PPM" ;;
    x86) label="lz --filter x86" ;;
    delta) label="lz --filter delta:4" ;;
  esac
  r=$(get rss_module_$name)
  printf '%-26s %8s %14s %8s %8s\n' "$label" "$(mib "$r")" "$(mib $((r - startr)))" \
    "$(mib "$(get rss_zorx_$name)")" "$(mib "$(get rss_decode_$name)")"
done
