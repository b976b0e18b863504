#!/bin/sh
# Installers whose entries carry streams and a security descriptor (zorpack
# --stream and --acl), run silently by the module under Wine.
#
# Wine keeps no real streams: "name:stream" becomes a file of that name next
# to the file, in the destination. It keeps no owner or group either, but
# turns a DACL into permission bits. So the checks are: the files are exact;
# each stream's data is found through its stream path, a one-letter file's
# too (not on a drive A:), a traversal name's on its own file; the
# descriptor took the file's write permission; nothing else appears, in the
# destination or beside it; the run ends with 0. A stream named "::$DATA"
# (the file's own data) is refused: exit code 3, the file unchanged.
# Runs inside wine-run.sh: sub_blocks_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK
set -u
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

mkdir -p src/sub dest bad/dest
printf 'first file\n' >src/a.txt
printf 'one-letter name\n' >src/b
printf 'in a folder\n' >src/sub/c.txt
printf 'stream data\n' >stream1
printf 'more stream data\n' >stream2
# Owner S-1-5-32-544, group S-1-5-18, a DACL that lets everyone read only.
python3 -c '
import struct, sys
sid = lambda *subs: bytes([1, len(subs), 0, 0, 0, 0, 0, 5]) + b"".join(struct.pack("<I", s) for s in subs)
everyone = bytes([1, 1, 0, 0, 0, 0, 0, 1]) + struct.pack("<I", 0)
ace = struct.pack("<BBHI", 0, 0, 8 + len(everyone), 0x1200A9) + everyone
dacl = struct.pack("<BBHHH", 2, 0, 8 + len(ace), 1, 0) + ace
group, owner = sid(18), sid(32, 544)
header = struct.pack("<BBHIIII", 1, 0, 0x9004, 20 + len(dacl) + len(group), 20 + len(dacl), 0, 20)
sys.stdout.buffer.write(header + dacl + group + owner)' >descriptor.bin

"$zorpack" --sfx "$module" -m lz --solid \
  --stream a.txt:side=stream1 --acl a.txt=descriptor.bin --stream b:x=stream2 \
  --stream 'sub/c.txt:..\..\up=stream1' setup.exe src >/dev/null || exit 2
sh "$here/run_expect.sh" "$driver" 60 0 setup.exe -s2 "-d$(windows_path "$work/dest")" || fail "the installer did not end with 0"
for f in a.txt b sub/c.txt; do cmp -s "src/$f" "dest/$f" || fail "$f differs"; done
cmp -s stream1 'dest/a.txt:side' || fail "the stream of a.txt is not on it"
cmp -s stream2 'dest/b:x' || fail "the stream of the one-letter file b is not on it"
cmp -s stream1 'dest/sub/c.txt:up' || fail "the traversal stream is not on its file"
mode=$(stat -c %a dest/a.txt)
case $mode in
  *[2367]*) fail "a.txt is still writable ($mode): the descriptor was not applied" ;;
esac
listing=$(cd dest && find . | LC_ALL=C sort | tr '\n' ' ')
expected=". ./a.txt ./a.txt:side ./b ./b:x ./sub ./sub/c.txt ./sub/c.txt:up "
[ "$listing" = "$expected" ] || fail "the destination holds: $listing"
beside=$(ls | LC_ALL=C sort | tr '\n' ' ')
[ "$beside" = "bad descriptor.bin dest setup.exe src stream1 stream2 " ] || fail "beside the destination: $beside"

"$zorpack" -m store --sfx "$module" --stream 'a.txt::$DATA=stream2' bad/setup.exe src/a.txt >/dev/null || exit 2
sh "$here/run_expect.sh" "$driver" 60 3 bad/setup.exe -s2 "-d$(windows_path "$work/bad/dest")" ||
  fail "the installer with a stream named ::\$DATA did not end with 3"
cmp -s src/a.txt bad/dest/a.txt || fail "a stream named ::\$DATA changed the file"
[ "$(ls bad/dest)" = "a.txt" ] || fail "a stream named ::\$DATA left: $(ls bad/dest)"

[ "$failures" -eq 0 ] || exit 1
echo "streams and descriptors: ok"
