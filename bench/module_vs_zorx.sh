#!/bin/sh
# The cost of the Windows build: the module under Wine and the native
# zorx extract the same LZ-compressed corpus (at least 100 MiB of text and
# binaries present on any machine of this kind), one after the other.
#   bench/module_vs_zorx.sh WINDOWS_BUILD NATIVE_BUILD [MIB [METHOD]]
# WINDOWS_BUILD is a tree of either architecture (its module is zorsfx.exe or
# zorsfx64.exe).
# METHOD is zorpack's -m (lz by default; ppm, ppm:ORDER:MiB, mixed).
# Prints both wall-clock times (best of three) and their ratio. Not a test.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WIN=$(cd "$1" && pwd)
NAT=$(cd "$2" && pwd)
MIB=${3:-100}
METHOD=${4:-lz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Corpus: headers and programs, in a fixed order, cut to MIB MiB.
mkdir -p "$work/corpus"
find /usr/include /usr/bin -type f -size -8M 2>/dev/null | LC_ALL=C sort | while read -r f; do
  cat "$f"
done | head -c $((MIB * 1048576)) >"$work/corpus/blob.bin"
split -b 8M "$work/corpus/blob.bin" "$work/corpus/part-"
rm "$work/corpus/blob.bin"

MODULE="$WIN/shell/zorsfx.exe"
[ -f "$MODULE" ] || MODULE="$WIN/shell/zorsfx64.exe"
"$NAT/tools/zorpack/zorpack" -m "$METHOD" --solid --sfx "$MODULE" "$work/setup.exe" "$work/corpus" >/dev/null
echo "corpus: $MIB MiB ($METHOD) in $(ls "$work/corpus" | wc -l) files; installer $(stat -c %s "$work/setup.exe") bytes"

best() {   # best wall-clock seconds of three runs of "$@"
  b=""
  for i in 1 2 3; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}

export ZOR_BUILD_DIR="$WIN"
# Wine's own start-up is measured separately and left out of the module's time.
rm -rf "$work/empty" && mkdir -p "$work/empty"
startup=$(best "$ROOT/tests/wine/wine-run.sh" "$WIN/tests/wine/uidriver.exe" list-windows)
module=$(best "$ROOT/tests/wine/wine-run.sh" "$work/setup.exe" -s1 "-dZ:$(printf '%s' "$work/out" | tr / '\\')")
zorx=$(best "$NAT/tools/zorx/zorx" "$work/setup.exe" "$work/out")
net=$(awk -v m="$module" -v s="$startup" 'BEGIN { printf "%.3f", m - s }')
echo "zorx (native):           $zorx s"
echo "module under Wine:       $module s (Wine start-up $startup s; net $net s)"
echo "ratio module/zorx (net): $(awk -v n="$net" -v z="$zorx" 'BEGIN { printf "%.2f", n / z }')"
