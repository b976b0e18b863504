#!/bin/sh
# run_expect.sh must not pass what it exists to catch. Runs inside wine-run.sh:
#   wine-run.sh run_expect_test.sh UIDRIVER.exe TESTDLG.exe
set -u
[ $# -eq 2 ] || { echo "usage: run_expect_test.sh UIDRIVER.exe TESTDLG.exe" >&2; exit 2; }
driver=$1
dialog=$2
run_expect="$(dirname "$0")/run_expect.sh"
failures=0

# case EXPECTED-MESSAGE CODE ARGS...: run_expect.sh expecting CODE must fail
# and say EXPECTED-MESSAGE.
case_fails() {
  message=$1
  shift
  out=$(sh "$run_expect" "$driver" "$@" 2>&1)
  rc=$?
  if [ $rc -eq 0 ] || ! printf '%s\n' "$out" | grep -qF "$message"; then
    printf '%s\n' "$out" >&2
    echo "FAIL: run_expect $* ended with $rc without '$message'" >&2
    failures=$((failures + 1))
  fi
}

echo "== a crash is not an exit code (an access violation ends as 5)"
case_fails "FAIL: the program crashed" 20 5 "$dialog" --crash
echo "== a program that waits for the user is stopped and its window shown"
case_fails "101	Edit	visible	waiting" 3 0 "$dialog" waiting
echo "== the exit code is compared (the driver ends with 1 on a usage error)"
case_fails "FAIL: expected exit code 0" 20 0 "$driver" list
out=$(sh "$run_expect" "$driver" 20 1 "$driver" list 2>&1) || {
  printf '%s\n' "$out" >&2
  echo "FAIL: run_expect rejects the expected exit code 1" >&2
  failures=$((failures + 1))
}
[ $failures -eq 0 ]
