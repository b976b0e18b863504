#!/bin/sh
# The module under Wine ends with the exit code its run produced:
# - an installer with one stored file, -s2: the dialog installs by itself, 0;
# - the bare module (no archive after it), -s1: the archive is reported as
#   unknown, nothing is extracted; the summary box and then Close end the run
#   with the warning code 1.
# Runs inside wine-run.sh: module_run_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK
set -eu
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/dest"
printf 'hello\n' >"$work/src/hello.txt"
"$zorpack" -m store --sfx "$module" "$work/setup.exe" "$work/src" >/dev/null
sh "$here/run_expect.sh" "$driver" 60 0 "$work/setup.exe" -s2 "-dZ:$(printf '%s' "$work/dest" | tr / '\\')"
cmp "$work/src/hello.txt" "$work/dest/hello.txt"

cp "$module" "$work/bare.exe"
(cd "$work" && exec "$ZOR_WINE_RUN" ./bare.exe -s1 2>/dev/null) &
pid=$!
"$ZOR_WINE_RUN" "$driver" wait --title Error --timeout 30000 >/dev/null
"$ZOR_WINE_RUN" "$driver" click --title Error --id 1
"$ZOR_WINE_RUN" "$driver" wait-text --title "Tarvolt*" --id 1 --text Close --timeout 20000
"$ZOR_WINE_RUN" "$driver" list --title "Tarvolt*" | grep -q 'The archive is either in unknown format or damaged'
"$ZOR_WINE_RUN" "$driver" click --title "Tarvolt*" --id 1
set +e
wait "$pid"
code=$?
set -e
[ "$code" -eq 1 ] || { echo "FAIL: the bare module ended with $code, not 1" >&2; exit 1; }
echo "module runs: ok"
