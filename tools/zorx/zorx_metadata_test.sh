#!/bin/sh
# zorx on archives whose entries carry security descriptors and alternate
# data streams (zorpack --acl and --stream): this host keeps neither, so the
# files come out exact, nothing else appears (above all no "name:stream"
# file), and the run succeeds; plain, compressed and solid, encrypted, and
# with encrypted headers. Also zorpack's own checks of the two options.
#   zorx_metadata_test.sh ZORX ZORPACK WORKDIR
set -u
. "$(dirname "$0")/zorx_test_lib.sh"
mkdir -p src/sub
printf 'first file\n' >src/a.txt
printf 'one-letter name\n' >src/b
printf 'in a folder\n' >src/sub/c.txt
printf 'stream data\n' >stream1
printf 'more stream data\n' >stream2
# A self-relative descriptor: owner S-1-5-32-544, group S-1-5-18, and a DACL
# that lets everyone read.
python3 -c '
import struct, sys
sid = lambda *subs: bytes([1, len(subs), 0, 0, 0, 0, 0, 5]) + b"".join(struct.pack("<I", s) for s in subs)
everyone = bytes([1, 1, 0, 0, 0, 0, 0, 1]) + struct.pack("<I", 0)
ace = struct.pack("<BBHI", 0, 0, 8 + len(everyone), 0x1200A9) + everyone
dacl = struct.pack("<BBHHH", 2, 0, 8 + len(ace), 1, 0) + ace
group, owner = sid(18), sid(32, 544)
header = struct.pack("<BBHIIII", 1, 0, 0x8004, 20 + len(dacl) + len(group), 20 + len(dacl), 0, 20)
sys.stdout.buffer.write(header + dacl + group + owner)' >descriptor.bin

metadata="--acl a.txt=descriptor.bin --stream a.txt:side=stream1 --stream b:x=stream2
  --stream sub/c.txt:one=stream1 --stream sub/c.txt:two=stream2 --acl sub=descriptor.bin
  --stream sub/c.txt::\$DATA=stream2"
while IFS='|' read -r name packopts extractopts; do
  rm -rf out && mkdir out
  # shellcheck disable=SC2086
  if ! "$ZORPACK" -m store $packopts $metadata a.zor src >pack.txt 2>&1; then
    fail "$name: zorpack failed"
    sed 's/^/  /' pack.txt
    continue
  fi
  # shellcheck disable=SC2086
  "$ZORX" $extractopts a.zor out >out.txt 2>err.txt </dev/null
  code=$?
  [ "$code" -eq 0 ] || { fail "$name: zorx exited with $code"; sed 's/^/  /' err.txt; }
  diff -r src out >/dev/null || fail "$name: extracted files differ"
  stray=$(find out -name '*:*')
  [ -z "$stray" ] || fail "$name: stream files written: $stray"
done <<CASES
stored||
lz-solid|-m lz --solid|
encrypted|-p Meta-Secret --crypt-version 36|-pMeta-Secret
encrypted-headers|-m lz -p Meta-Secret --encrypt-headers|-pMeta-Secret
CASES

# The sub-blocks are in the archive, each after its entry: streams first.
"$ZORPACK" -m store --acl a.txt=descriptor.bin --stream a.txt:side=stream1 a.zor src/a.txt >/dev/null 2>&1
python3 - a.zor <<'PY' || fail "the stored archive does not hold STM then ACL"
import sys
data = open(sys.argv[1], "rb").read()
name = data.find(b"a.txt")
stm = data.find(b"STM" + ":side".encode("utf-16-le"))
acl = data.find(b"ACL")
sys.exit(0 if 0 <= name < stm < acl else 1)
PY

# zorpack's checks: a request for an entry that is not stored, a stream
# without its name, a descriptor file that cannot be read.
"$ZORPACK" -m store --acl missing.txt=descriptor.bin a.zor src >/dev/null 2>err.txt
[ $? -eq 2 ] && grep -q 'no entry missing.txt' err.txt || fail "--acl for a missing entry is not refused"
"$ZORPACK" -m store --stream a.txt=stream1 a.zor src >/dev/null 2>&1
[ $? -eq 2 ] || fail "--stream without a stream name is not refused"
"$ZORPACK" -m store --acl a.txt=no-such-file a.zor src >/dev/null 2>err.txt
[ $? -eq 1 ] && grep -q 'cannot read no-such-file' err.txt || fail "an unreadable descriptor file is not reported"

finish "metadata sub-blocks passed over on this host"
