#!/bin/sh
# Round trips through zorpack and the real module under Wine: a folder with
# nested and empty folders, empty files, names in both Unicode encodings,
# old modification times, a read-only file and a Windows executable is packed
# into installers (stored, LZ and PPM with filters, LZ and PPM blocks mixed
# in one entry, solid, encrypted), each of
# which extracts it silently (-s1) into a destination given with -d. The
# result must equal the source: contents, modification times, the read-only
# attribute, and exit code 0.
# Runs inside wine-run.sh: sfx_roundtrip_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK
set -eu
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

src="$work/src"
mkdir -p "$src/nested/deeper/deepest" "$src/empty folder" "$src/ünïcödé ñames"
printf 'top\n' >"$src/top.txt"
: >"$src/empty.bin"
head -c 200000 /dev/urandom >"$src/nested/deeper/deepest/random.bin"
printf 'grüße\n' >"$src/ünïcödé ñames/grüße.txt"
printf '日本語\n' >"$src/ünïcödé ñames/日本語.txt"
printf 'Ελληνικά\n' >"$src/ünïcödé ñames/Ελληνικά.txt"
printf 'keep me\n' >"$src/read-only.txt"
touch -d '2001-02-03 04:05:06' "$src/top.txt" "$src/nested/deeper/deepest/random.bin"
touch -d '1999-12-31 23:59:58' "$src/ünïcödé ñames/grüße.txt"
chmod a-w "$src/read-only.txt"
cp "$module" "$src/nested/tool.exe"       # E8/E9 filter chosen by zorpack
# Larger than the 4 MiB window: a long run of one byte, then text and noise.
{ head -c 3000000 /dev/zero | tr '\0' 'z'; cat "$src/top.txt"; head -c 2500000 /dev/urandom; } >"$src/large.bin"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Each case: name | zorpack options | extra module options.
while IFS='|' read -r names packopts runopts; do
  setup="$work/setup-$names.exe"
  dest="$work/dest $names"
  # shellcheck disable=SC2086
  "$zorpack" -m store $packopts --sfx "$module" "$setup" "$src" >/dev/null
  winDest="Z:$(printf '%s' "$dest" | tr / '\\')"
  # shellcheck disable=SC2086
  if ! sh "$here/run_expect.sh" "$driver" 60 0 "$setup" -s1 "-d$winDest" $runopts; then
    fail "$names: the installer did not end with 0"
    continue
  fi
  (cd "$src" && find . | sort) >"$work/want.list"
  (cd "$dest" && find . | sort) >"$work/got.list"
  diff -u "$work/want.list" "$work/got.list" >&2 || fail "$names: the extracted tree differs"
  (cd "$src" && find . -type f -print0 | sort -z | xargs -0 md5sum) >"$work/want.sum"
  (cd "$dest" && find . -type f -print0 | sort -z | xargs -0 md5sum) >"$work/got.sum"
  diff -u "$work/want.sum" "$work/got.sum" >&2 || fail "$names: contents differ"
  for f in top.txt nested/deeper/deepest/random.bin "ünïcödé ñames/grüße.txt"; do
    want=$(stat -c %Y "$src/$f")
    got=$(stat -c %Y "$dest/$f" 2>/dev/null || echo missing)
    [ "$want" = "$got" ] || fail "$names: modification time of $f is $got, not $want"
  done
  # Wine keeps the read-only attribute as the missing write permission (the
  # permission bits, not -w, which is always true for root).
  case $(stat -c %A "$dest/read-only.txt") in
    ??-??-??-*) ;;
    *) fail "$names: read-only.txt lost its read-only attribute" ;;
  esac
  case $(stat -c %A "$dest/top.txt") in
    ?rw*) ;;
    *) fail "$names: top.txt became read-only" ;;
  esac
done <<CASES
compact|--names compact|
utf8|--names utf8|
lz|-m lz|
lz-solid|-m lz --solid|
ppm|-m ppm:8:4|
ppm-solid|-m ppm --solid|
ppm-delta|-m ppm:6:2 --filter delta:3 --solid|
mixed|-m mixed --solid|
lz-encrypted-29|-m lz --solid -p Secret-29 --crypt-version 29|-pSecret-29
lz-encrypted-36|-m lz -p Secret-36 --crypt-version 36 --encrypt-headers|-pSecret-36
CASES
[ "$failures" -eq 0 ] && echo "round trips: ok"
