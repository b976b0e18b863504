#!/bin/sh
# The module's sources, compiled for x86-64 Windows by clang with its warning
# for values narrowed from 64 to 32 bits, which GCC lacks: a pointer, size or
# handle kept in a 32-bit integer works on x86 and fails only on x86-64.
# Syntax only; any such warning fails the test.
#   pointer_width_test.sh SOURCE_DIR GCC_VERSION_DIR FILE.cpp...
set -u
[ $# -ge 3 ] || { echo "usage: pointer_width_test.sh SOURCE_DIR GCC_INCLUDE_DIR FILE.cpp..." >&2; exit 2; }
src=$1
cxx=$2
shift 2
command -v clang++ >/dev/null || { echo "FAIL: clang++ not found (run scripts/install-deps.sh)" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failures=0
for f in "$@"; do
  if ! clang++ --target=x86_64-w64-mingw32 -fsyntax-only -std=c++17 \
      -isystem "$cxx" -isystem "$cxx/x86_64-w64-mingw32" -I"$src" \
      -DZOR_WIN32=1 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 \
      -Wshorten-64-to-32 -Werror=shorten-64-to-32 "$f" >"$log" 2>&1; then
    cat "$log" >&2
    failures=$((failures + 1))
  fi
done
echo "$# files checked, $failures with 64-to-32-bit narrowing or errors"
[ $failures -eq 0 ]
