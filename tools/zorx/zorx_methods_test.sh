#!/bin/sh
# zorx on compressed archives made by zorpack: LZ with each filter and at each
# level, PPM at several orders and memory sizes (small enough to force model
# restarts) and with filters, solid and non-solid, plain and encrypted. Every
# case must extract byte-exact with exit code 0.
#   zorx_methods_test.sh ZORX ZORPACK WORKDIR
set -u
. "$(dirname "$0")/zorx_test_lib.sh"
mkdir -p src/sub

# Fixture: text, a native executable (calls and jumps for the x86 filters),
# random bytes, a long run, 16-bit "audio" and 24-bit "pixels", an empty file,
# and a file of text and binary stretches.
for f in /usr/include/stdio.h /usr/include/stdlib.h /usr/include/string.h; do cat "$f"; done >src/text.txt
cp "$ZORX" src/sub/tool.bin
head -c 100000 /dev/urandom >src/random.bin
head -c 300000 /dev/zero | tr '\0' 'a' >src/run.txt
python3 -c '
import math, struct, sys
sys.stdout.buffer.write(b"".join(struct.pack("<h", int(8000 * math.sin(i / 9.0))) for i in range(60000)))' >src/sub/audio.raw
python3 -c '
import sys
sys.stdout.buffer.write(bytes((x * 3 + y) & 255 for y in range(200) for x in range(300)))' >src/sub/pixels.raw
: >src/empty.txt
# Text and binary stretches in one file: -m mixed switches block kinds inside it.
cat src/text.txt src/random.bin src/text.txt src/sub/pixels.raw src/text.txt >src/sub/mixed.bin

while IFS='|' read -r name packopts extractopts; do
  rm -rf out && mkdir out
  # shellcheck disable=SC2086
  if ! "$ZORPACK" $packopts a.zor src >pack.txt 2>&1; then
    fail "$name: zorpack $packopts failed"
    sed 's/^/  /' pack.txt
    continue
  fi
  # shellcheck disable=SC2086
  "$ZORX" $extractopts a.zor out >out.txt 2>err.txt </dev/null
  code=$?
  [ "$code" -eq 0 ] || { fail "$name: zorx exited with $code"; sed 's/^/  /' err.txt; }
  diff -r src out >/dev/null || fail "$name: extracted files differ"
done <<CASES
lz|-m lz|
lz-solid|-m lz --solid|
lz-x86|-m lz --filter x86|
lz-x86-calls|-m lz --filter x86-calls --solid|
lz-ia64|-m lz --filter ia64|
lz-delta|-m lz --filter delta:2|
lz-rgb|-m lz --filter rgb:900|
lz-audio|-m lz --filter audio:1|
lz-text|-m lz --filter text|
ppm-2|-m ppm:2:1|
ppm-6|-m ppm:6:16|
ppm-16-restarts|-m ppm:16:1 --solid|
ppm-64|-m ppm:64:8|
ppm-x86|-m ppm --filter x86|
ppm-delta-solid|-m ppm:8:2 --filter delta:2 --solid|
ppm-rgb|-m ppm:4:4 --filter rgb:900|
ppm-text-solid|-m ppm --filter text --solid|
lz-encrypted|-m lz --solid -p Lz-Secret|-pLz-Secret
ppm-encrypted-36|-m ppm -p Ppm-Secret --crypt-version 36 --encrypt-headers|-pPpm-Secret
mixed|-m mixed|
mixed-solid|-m mixed --solid|
CASES

# Every LZ level, on the text and the mixed file only (the deep levels are
# slow in a sanitizer build), solid so that the second entry reaches into the
# first; then the mixed method's LZ pieces at the fastest level.
rm -rf lv && mkdir -p lv/src && cp src/text.txt src/sub/mixed.bin lv/src/
for opts in "-l 1" "-l 2" "-l 3" "-l 4" "-l 5" "-m mixed -l 1"; do
  rm -rf lv/out && mkdir lv/out
  # shellcheck disable=SC2086
  "$ZORPACK" -m lz $opts --solid lv/a.zor lv/src >pack.txt 2>&1 || { fail "zorpack $opts failed"; continue; }
  "$ZORX" lv/a.zor lv/out >out.txt 2>err.txt </dev/null || fail "$opts: zorx exited with $?"
  diff -r lv/src lv/out >/dev/null || fail "$opts: extracted files differ"
done
for level in 0 6 x; do
  "$ZORPACK" -m lz -l "$level" lv/b.zor lv/src >/dev/null 2>&1 && fail "level $level was taken"
done

finish "all compressed round trips passed"
