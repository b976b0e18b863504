#!/bin/sh
# zorx on volume sets made by zorpack: both naming schemes, every method,
# encryption, encrypted headers, a split comment, sets of two and of more
# than ten volumes; a missing volume found under its old-style name, given
# on the terminal, or cancelled inside and between entries; a damaged part;
# wrong files under the next volume's name.
#   zorx_volumes_test.sh ZORX ZORPACK WORKDIR
set -u
. "$(dirname "$0")/zorx_test_lib.sh"

pack() {
  "$ZORPACK" -m store "$@" >pack.txt 2>&1 || { fail "zorpack $*: $(cat pack.txt)"; return 1; }
}
same_tree() {
  diff -r "$1" "$2" >/dev/null 2>&1 || fail "$2 differs from $1: $(diff -rq "$1" "$2" 2>&1 | head -3)"
}
# has FILE TEXT: FILE holds the line TEXT (volume prompts, which end
# without a line break, are dropped first).
has() {
  sed 's/^Next volume (Enter to keep [^)]*): //' "$1" | grep -qxF "$2" ||
    fail "$1 lacks \"$2\": $(cat "$1")"
}
volumes() { ls "$@" 2>/dev/null | wc -l; }

mkdir -p src/sub
for f in /usr/include/stdio.h /usr/include/stdlib.h; do cat "$f"; done >src/text.txt
head -c 150000 /dev/urandom >src/sub/random.bin
: >src/empty.txt
printf 'last' >src/sub/z.txt
cat /usr/include/string.h >comment.txt
head -c 120000 /dev/urandom >module.bin

# ---- round trips: NAME|FIRST VOLUME|ZORPACK OPTIONS|ZORX OPTIONS|AT LEAST N VOLUMES
while IFS='|' read -r name first packopts extractopts least; do
  rm -rf set out && mkdir set
  # shellcheck disable=SC2086
  pack $packopts "set/$first" src || continue
  n=$(volumes set/*)
  [ "$n" -ge "$least" ] || fail "$name: $n volumes, expected at least $least"
  # shellcheck disable=SC2086
  run 0 $extractopts "set/$first" out
  same_tree src out
  [ -s err.txt ] && fail "$name: error output: $(cat err.txt)"
  [ "$(grep -c '^Extracting from ' out.txt)" -eq $((n - 1)) ] || fail "$name: volume lines: $(cat out.txt)"
done <<CASES
store new names two volumes|s.part1.zor|-m store --volume-size 120k||2
store old names ten and more|s.exe|-m store --old-naming --volume-size 20k||10
sfx old names|setup.exe|--sfx module.bin -m lz --old-naming --volume-size 140k||2
sfx new names|setup.part1.exe|--sfx module.bin -m lz --volume-size 130k||3
lz new names ten and more|l.part01.zor|-m lz --volume-size 16k||10
lz solid old names|l.zor|-m lz --solid --old-naming --volume-size 30k||5
ppm new names|p.part1.zor|-m ppm:8:4 --volume-size 30k||5
ppm solid old names|p.exe|-m ppm --solid --old-naming --volume-size 30k||5
mixed new names|m.part1.zor|-m mixed --volume-size 30k||5
encrypted entries|e.part1.zor|-m lz -p Vol-Secret --volume-size 16k|-pVol-Secret|10
encrypted stored old names|e.exe|-p Vol-Secret --crypt-version 36 --old-naming --volume-size 25001|-pVol-Secret|5
encrypted headers|h.part1.zor|-m ppm -p Vol-Secret --encrypt-headers --volume-size 20k|-pVol-Secret|5
encrypted headers old names|h.exe|-m lz --solid -p Vol-Secret --encrypt-headers --old-naming --volume-size 15k|-pVol-Secret|10
split comment|c.part1.zor|--comment comment.txt --volume-size 3k -m lz||10
CASES

# ---- a set of two: big.bin split over both volumes, then a small file
mkdir -p two
head -c 50000 /dev/urandom >two/big.bin
printf 'small' >two/small.txt
fresh_two() {
  rm -rf set out && mkdir set
  pack --volume-size 40k "$@" set/t.part1.zor two
}

# The new-style name is missing, the old-style one is there: no question.
fresh_two && mv set/t.part2.zor set/t.part1.z00
run 0 set/t.part1.zor out
same_tree two out
has out.txt "Extracting from t.part1.z00"
grep -q 'Next volume' err.txt && fail "asked for a volume that was found: $(cat err.txt)"

# Missing: the name given on the terminal is used; the first answer does
# not exist and is asked for again.
fresh_two && mv set/t.part2.zor set/moved.bin
printf '%s\n%s\n' "$WORK/set/nothing.zor" "$WORK/set/moved.bin" |
  "$ZORX" set/t.part1.zor out >out.txt 2>err.txt
code=$?
[ "$code" -eq 0 ] || fail "corrected name: exit $code: $(cat err.txt)"
same_tree two out
[ "$(grep -o 'Next volume' err.txt | wc -l)" -eq 2 ] || fail "corrected name: prompts: $(cat err.txt)"
has out.txt "Extracting from moved.bin"

# Missing and cancelled inside an entry: the entry fails its CRC, is
# removed, and the check's code 3 wins over the switch's 1.
fresh_two && rm set/t.part2.zor
run 3 set/t.part1.zor out
has err.txt "The required volume is absent"
has err.txt "CRC failed in big.bin"
[ -e out/big.bin ] && fail "the cut entry was left behind"

# A damaged part: reported, and extraction goes on.
fresh_two --bad-part-crc 0
run 0 set/t.part1.zor out
same_tree two out
has err.txt "Packed data CRC failed in big.bin"

# A file that is no archive under the next name ends the run (code 2).
fresh_two && printf 'not an archive at all' >set/t.part2.zor
run 2 set/t.part1.zor out
has err.txt "The archive is either in unknown format or damaged"

# Another set's second volume under the next name is not mixed in: it
# counts as missing.
fresh_two && mkdir other && pack --volume-size 40k other/t.part1.zor src/sub &&
  mv other/t.part2.zor set/t.part2.zor && rm -rf other
run 3 set/t.part1.zor out
has err.txt "The required volume is absent"
grep -q 'Next volume' err.txt || fail "the wrong volume was not asked for again"

# Cancelled between entries: a stored first file fills the first volume up
# to where the second file's header and the end block still fit but none
# of its data, so the second file starts the second volume.
rm -rf between set out && mkdir -p between set
head -c 1000 /dev/urandom >between/a.bin
head -c 500 /dev/urandom >between/b.bin
# marker 7 + main header 13, then a.bin's header 32 + 5 and its data, then
# b.bin's header 37 and the end block 7.
pack -m store --no-ext-time --volume-size 1101 set/b.part1.zor between
[ "$(volumes set/*)" -eq 2 ] || fail "between entries: $(ls set)"
rm -f set/b.part2.zor
run 1 set/b.part1.zor out
has err.txt "The required volume is absent"
cmp -s between/a.bin out/a.bin || fail "between entries: a.bin was not extracted"
[ -e out/b.bin ] && fail "between entries: b.bin appeared"

# zorpack refuses a new-scheme first name without a number.
"$ZORPACK" -m store --volume-size 40k set/plain.zor two >pack.txt 2>&1 && fail "a first name without a number was taken"

finish "all volume sets passed"
