# Sourced by the test scripts that build installers with zorpack and drive
# the module under Wine case by case (dialog_test.sh, crypt_test.sh). The
# script sets $driver, $module, $zorpack, $title and $work, and $case for the
# case at hand (its new_case); this gives the checks, the module runs and the
# loop over the cases.
failures=0
module_pid=

# printf, not echo: Windows paths hold backslashes, which echo may expand.
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# start_case NAME [FOLDER]: $case becomes $work/NAME, emptied, with FOLDER
# (a path inside it) made when given. Each script's new_case starts here and
# adds the files its cases share.
start_case() {
  case="$work/$1"
  rm -rf "$case"
  mkdir -p "$case${2:+/$2}" || exit 2
}

# Z:\... is Wine's name for a host path.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# ui ARGS...: runs the driver; its output (carriage returns dropped) in $out,
# its exit code in $rc.
ui() {
  "$ZOR_WINE_RUN" "$driver" "$@" >"$work/ui.out"
  rc=$?
  out=$(tr -d '\r' <"$work/ui.out")
}
# ui_expect CODE ARGS...: the driver must end with CODE; true when it did.
ui_expect() {
  want=$1
  shift
  ui "$@"
  [ "$rc" -eq "$want" ] || fail "uidriver $* ended with $rc, expected $want"
  [ "$rc" -eq "$want" ]
}

# long_payload FILE: a file whose extraction takes a few seconds when it is
# packed with PPM (installer -m ppm), so that a Cancel meets it half written:
# text of high entropy, which PPM decodes at a few MB/s. Stored data is no
# use here: the module copies it about as fast as the disk takes it.
long_payload() {
  head -c "${ZOR_LONG_PAYLOAD:-6000000}" /dev/urandom | base64 -w 76 >"$1"
}

# installer [ZORPACK OPTIONS...]: $case/setup.exe from $case/payload.
installer() {
  "$zorpack" -m store "$@" --sfx "$module" "$case/setup.exe" "$case/payload" >/dev/null ||
    { fail "zorpack $* could not build the installer"; return 1; }
}

# same_tree A B: the two folders hold the same files with the same bytes.
same_tree() {
  diff -r "$1" "$2" >/dev/null 2>&1 || { fail "$2 differs from $1: $(diff -rq "$1" "$2" 2>&1 | head -5)"; return 1; }
}

# start_module ARGS...: starts $case/setup.exe in $case, in the background.
start_module() {
  : >"$case/stderr"
  (cd "$case" && ZOR_WINE_TIMEOUT=90 exec "$ZOR_WINE_RUN" ./setup.exe "$@" 2>"$case/stderr") &
  module_pid=$!
}

# finish_module CODE: the module must end (within a few seconds) with CODE.
# A crash fails whatever the exit code (Wine ends a crashed program with the
# low byte of the exception code, which may look like one of the module's).
finish_module() {
  i=0
  while kill -0 "$module_pid" 2>/dev/null && ! grep -q '^[0-9]* (.*) Z' "/proc/$module_pid/stat" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 150 ]; then
      fail "the module still runs after 30 s; its windows:"
      "$ZOR_WINE_RUN" "$driver" list-windows >&2
      kill "$module_pid" 2>/dev/null
      break
    fi
    sleep 0.2
  done
  wait "$module_pid"
  code=$?
  module_pid=
  if grep -q '^wine: Unhandled' "$case/stderr"; then
    cat "$case/stderr" >&2
    fail "the module crashed"
  elif [ "$code" -ne "$1" ]; then
    cat "$case/stderr" >&2
    fail "the module ended with $code, expected $1"
  fi
}

cleanup() {
  [ -n "$module_pid" ] && kill "$module_pid" 2>/dev/null && wait "$module_pid"
}
trap cleanup EXIT

# run_cases NAME...: runs case_NAME for each; a case that passed leaves no
# folders ($work/NAME and $work/NAME-*). Exits 1 when any check failed.
run_cases() {
  mkdir -p "$work"
  for name in "$@"; do
    echo "== $name"
    before=$failures
    "case_$name"
    [ $failures -eq $before ] && rm -rf "$work/$name" "$work/$name"-*
  done
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed; the cases' folders are in $work" >&2
    exit 1
  fi
  rm -rf "$work"
  echo "all checks passed"
}
