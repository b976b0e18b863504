#!/bin/sh
# zorx on archives made by zorpack: round trips (plain and self-extracting),
# the overwrite options, and damaged archives with their messages and exit
# codes.
#   zorx_test.sh ZORX ZORPACK WORKDIR
set -u
. "$(dirname "$0")/zorx_test_lib.sh"

expect_line() {   # FILE TEXT
  grep -qxF "$2" "$1" || fail "missing line in $1: $2"
}

# ---- a tree of files and folders
mkdir -p src/docs/deep/deeper src/empty-folder
printf 'hello\n' >src/readme.txt
: >src/empty.dat
printf 'deep' >src/docs/deep/deeper/file.txt
head -c 300000 /dev/urandom >src/docs/random.bin
printf 'caf\303\251' >"src/docs/caf$(printf '\303\251') cr$(printf '\303\250')me.txt"
chmod 444 src/readme.txt

"$ZORPACK" -m store plain.zor src >/dev/null || fail "zorpack plain.zor"
run 0 plain.zor out1
diff -r src out1 >/dev/null || fail "plain round trip differs"
expect_line out.txt "Extracting readme.txt"
expect_line out.txt "Extracting docs\\deep\\deeper\\file.txt"
[ -w out1/readme.txt ] && [ "$(id -u)" != 0 ] && fail "read-only attribute lost"
[ -s err.txt ] && fail "error output on a clean run: $(cat err.txt)"

# ---- without -m the files are LZ-packed at the default level (access times
# left out: reading the files may change them)
cp /usr/include/stdio.h src/docs/text.h
"$ZORPACK" --no-ext-time packed.zor src >/dev/null || fail "zorpack packed.zor"
"$ZORPACK" --no-ext-time -m lz -l 3 explicit.zor src >/dev/null || fail "zorpack -m lz -l 3"
cmp -s packed.zor explicit.zor || fail "the default is not LZ at level 3"
"$ZORPACK" -m store stored.zor src >/dev/null || fail "zorpack -m store"
[ "$(wc -c <packed.zor)" -lt "$(($(wc -c <stored.zor) - 20000))" ] || fail "the default did not compress"
run 0 packed.zor out0
diff -r src out0 >/dev/null || fail "packed round trip differs"
rm src/docs/text.h

# ---- the same inside a self-extracting file
head -c 150000 /dev/urandom >module.bin
"$ZORPACK" -m store --sfx module.bin setup.exe src >/dev/null || fail "zorpack --sfx"
run 0 setup.exe out2
diff -r src out2 >/dev/null || fail "self-extracting round trip differs"

# ---- existing files: keep them, or replace them
printf 'local change' >out2/docs/deep/deeper/file.txt
run 0 -o- setup.exe out2   # files kept quietly (the folders count as extracted)
[ "$(cat out2/docs/deep/deeper/file.txt)" = "local change" ] || fail "-o- replaced a file"
run 0 -o+ setup.exe out2
diff -r src out2 >/dev/null || fail "-o+ did not restore the tree"

# ---- damaged archives: the module's messages and exit codes, no partial files
"$ZORPACK" -m store --bad-data-crc 0 badcrc.zor src/readme.txt >/dev/null
run 3 badcrc.zor out3
expect_line err.txt "CRC failed in readme.txt"
[ -e out3/readme.txt ] && fail "a file with a bad CRC was left behind"

"$ZORPACK" -m store --bad-header-crc 0 badhead.zor src/readme.txt >/dev/null
run 1 badhead.zor out4
expect_line err.txt 'The file "readme.txt" header is corrupt'

"$ZORPACK" -m store --truncate -100000 cut.zor src/docs/random.bin >/dev/null
run 3 cut.zor out5
expect_line err.txt "CRC failed in random.bin"
[ -e out5/random.bin ] && fail "a truncated file was left behind"

run 6 missing.zor out6
printf 'not an archive at all' >junk.zor
run 1 junk.zor out7

run 2 --bogus-option plain.zor
run 0 --help

finish "zorx: all checks passed"
