#!/bin/sh
# The module-file check on two known files, so that a change in objdump's
# output cannot turn it into a check that passes everything:
#   module_file_check_test.sh OBJDUMP win32|win64 GOOD.exe BAD.exe
# GOOD is a static GUI program and must pass; BAD is a console program linked
# against the MinGW runtime DLLs and must fail, naming both faults.
set -u
[ $# -eq 4 ] || { echo "usage: module_file_check_test.sh OBJDUMP win32|win64 GOOD.exe BAD.exe" >&2; exit 2; }
check="$(dirname "$0")/module_file_test.sh"
objdump=$1
arch=$2
shift 2
set -- "$objdump" "$@"
failures=0

# The other architecture's name: the good file must fail as that one.
case "$arch" in
  win32) other=win64 other_reason="optional header is not PE32+" ;;
  *) other=win32 other_reason="optional header is not PE32" ;;
esac

if ! out=$(sh "$check" "$1" "$arch" "$2" 2>&1); then
  printf '%s\n' "$out" >&2
  echo "FAIL: the check rejects $2" >&2
  failures=$((failures + 1))
fi

out=$(sh "$check" "$1" "$other" "$2" 2>&1)
printf '%s\n' "$out" | grep -qF "FAIL: $other_reason" || {
  echo "FAIL: the check took $2 for a $other program" >&2
  failures=$((failures + 1))
}

out=$(sh "$check" "$1" "$arch" "$3" 2>&1)
rc=$?
[ $rc -eq 1 ] || { echo "FAIL: the check ended with $rc on $3, expected 1" >&2; failures=$((failures + 1)); }
for reason in "subsystem is not Windows GUI" "imports libstdc++-6.dll, which is not a system DLL"; do
  printf '%s\n' "$out" | grep -qF "FAIL: $reason" || {
    echo "FAIL: the check did not report '$reason' for $3" >&2
    failures=$((failures + 1))
  }
done
if [ $failures -ne 0 ]; then
  printf 'output of the check on %s:\n%s\n' "$3" "$out" >&2
  exit 1
fi
