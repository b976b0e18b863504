# Sourced by the zorx test scripts, which all take ZORX ZORPACK WORKDIR:
# sets $ZORX, $ZORPACK and $WORK as absolute paths (the scripts change
# folder), makes $WORK afresh and enters it, and gives the failure count
# with its helpers.
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$(pwd)" "$1" ;; esac; }
ZORX=$(absolute "$1")
ZORPACK=$(absolute "$2")
WORK=$(absolute "$3")
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

# run EXPECTED-CODE ARGS...: runs zorx, keeping its output in out.txt and
# err.txt. No terminal: a password prompt reads the end of the input and
# counts as cancelled.
run() {
  expected=$1
  shift
  "$ZORX" "$@" >out.txt 2>err.txt </dev/null
  code=$?
  if [ "$code" -ne "$expected" ]; then
    fail "zorx $* exited with $code, expected $expected"
    sed 's/^/  out: /' out.txt
    sed 's/^/  err: /' err.txt
  fi
}

# finish MESSAGE: ends the script, failed when any check failed, else with
# MESSAGE.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
}
