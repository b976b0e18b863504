#!/bin/sh
# Runs a Windows program that must end by itself with a given exit code.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh run_expect.sh UIDRIVER.exe SECONDS CODE PROGRAM.exe [ARGS...]
# A program still running after SECONDS is waiting for someone: the test
# prints the windows it shows (with their controls) before killing it, so the
# failure says which prompt appeared. A crash fails the test whatever the
# exit code: Wine ends a crashed program with the low byte of the exception
# code, which can look like one of the module's own codes (an access
# violation, 0xC0000005, ends as 5).
set -u
[ $# -ge 4 ] || { echo "usage: run_expect.sh UIDRIVER.exe SECONDS CODE PROGRAM.exe [ARGS...]" >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
limit=$2
want=$3
shift 3

# kill -0 alone would count a finished program that the shell has not reaped.
running() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
start=$(date +%s)
ZOR_WINE_TIMEOUT=$((limit + 30)) "$ZOR_WINE_RUN" "$@" 2>"$errors" &
pid=$!
while running "$pid"; do
  if [ $(($(date +%s) - start)) -ge "$limit" ]; then
    printf 'FAIL: %s still runs after %s s; its windows:\n' "$*" "$limit" >&2
    "$ZOR_WINE_RUN" "$driver" list-windows | while IFS="	" read -r hwnd class caption; do
      echo "  window $hwnd class '$class' caption '$caption'" >&2
      "$ZOR_WINE_RUN" "$driver" list --hwnd "$hwnd" | sed 's/^/    /' >&2
    done
    kill "$pid" 2>/dev/null
    wait "$pid"
    cat "$errors" >&2
    exit 1
  fi
  sleep 0.2
done
wait "$pid"
code=$?
cat "$errors" >&2
printf '%s ended with exit code %s after %s s\n' "$*" "$code" "$(($(date +%s) - start))"
if grep -q '^wine: Unhandled' "$errors"; then
  echo "FAIL: the program crashed" >&2
  exit 1
fi
if [ "$code" -ne "$want" ]; then
  echo "FAIL: expected exit code $want" >&2
  exit 1
fi
