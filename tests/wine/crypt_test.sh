#!/bin/sh
# Encrypted installers under Wine: zorpack encrypts entries (versions 29 and
# 36) and headers, the module extracts them silently (-s1) with the password
# from -p. Runs that end by themselves go through run_expect.sh; runs with
# errors show the summary box and the information window, which the UI
# driver reads.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh crypt_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 4 ] || { echo "usage: crypt_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
title="Tarvolt self-extracting archive"
work="$(pwd)/crypt.work"
# Long enough (with a salt, over 66 bytes of hash input) for the version-29
# derivation to differ from the version-36 one.
long40=0123456789-forty-characters-password-xyz

. "$here/case_lib.sh"

# new_case NAME: $case with a payload of two files, one a few stored blocks long.
new_case() {
  start_case "$1" payload/sub
  printf 'hello\r\n' >"$case/payload/a.txt"
  head -c 200001 /dev/urandom >"$case/payload/sub/b.bin"
}

# silent CODE PASSWORD-SWITCH...: runs the installer with -s1 into $case/out;
# it must end by itself with CODE.
silent() {
  want=$1
  shift
  (cd "$case" && sh "$here/run_expect.sh" "$driver" 90 "$want" ./setup.exe -s1 "-d$(winpath "$case/out")" "$@") \
    >"$case/run.log" 2>&1 || { cat "$case/run.log" >&2; fail "$(basename "$case"): the run failed"; }
}

# expect_errors CODE LINES [OTHER]: -s1 with errors: the summary box for exit
# code 3, then the information window shows LINES (or OTHER, where a case has
# two sound outcomes); Close ends the run with CODE.
expect_errors() {
  if ui_expect 0 wait --class "#32770" --title "Error" --timeout 60000; then
    ui get-text --class "#32770" --title "Error" --id 65535
    [ "$out" = "Some installation files are corrupt.
Please download a fresh copy and retry the installation" ] || fail "the summary box says '$out'"
    ui_expect 0 click --class "#32770" --title "Error" --id 1
    ui_expect 0 wait --title "$title"
    ui get-text --title "$title" --id 103
    [ "$out" = "$2" ] || { [ -n "${3:-}" ] && [ "$out" = "$3" ]; } || fail "the information window shows
'$out'
expected
'$2'"
    ui_expect 0 click --title "$title" --id 1
  fi
  finish_module "$1"
}

# Encrypted stored entries of both versions, with a short password, with the
# 40-character one, and with one outside ASCII (the command line reaches the
# module in its ANSI code page, where the key is derived from).
case_entries() {
  for setup in "29|secret" "36|secret" "29|$long40" "36|$long40" "36|pässwörd"; do
    version=${setup%%|*}
    password=${setup#*|}
    new_case "entries-$version-${#password}"
    installer -p "$password" --crypt-version "$version" || continue
    silent 0 "-p$password"
    same_tree "$case/payload" "$case/out"
  done
}

# Encrypted headers (and entries) of both versions with the right password;
# one archive ends in an end block that fails its check but carries a zero
# tail, which is accepted.
case_headers() {
  for setup in "29|" "36|" "36|--end-zero-tail"; do
    version=${setup%%|*}
    extra=${setup#*|}
    new_case "headers-$version$extra"
    # shellcheck disable=SC2086
    installer -p "$long40" --crypt-version "$version" --encrypt-headers $extra || continue
    silent 0 "-p$long40"
    same_tree "$case/payload" "$case/out"
  done
}

# A wrong password: each encrypted entry fails with text 112, none is kept;
# exit 3.
case_wrong_entries() {
  new_case wrong_entries
  installer -p "$long40" --crypt-version 29 || return
  start_module -s1 "-d$(winpath "$case/out")" "-p${long40%z}"
  expect_errors 3 "Extracting a.txt
CRC failed in the encrypted file a.txt (wrong password ?)
Extracting sub
Extracting sub\\b.bin
CRC failed in the encrypted file sub\\b.bin (wrong password ?)"
  [ ! -e "$case/out/a.txt" ] && [ ! -e "$case/out/sub/b.bin" ] || fail "a wrong password left files"
}

# A wrong header password: the first header after the main header fails
# with the module's own name, once when the comment is read at start-up and
# once when the extraction opens the archive; nothing is extracted; exit 3.
case_wrong_headers() {
  new_case wrong_headers
  installer -p "$long40" --crypt-version 36 --encrypt-headers || return
  start_module -s1 "-d$(winpath "$case/out")" -pSecret
  # A wrong key turns the first encrypted header into noise; for about one
  # salt in ten thousand, the noise gives a header length too short to be a
  # header, which the reader reports before it can compare the check value
  # (and, not closing the archive then, once more in the extraction). Both
  # are exit code 3, nothing extracted.
  failed="CRC failed in the encrypted file $(winpath "$case/setup.exe") (wrong password ?)"
  expect_errors 3 "$failed
$failed" \
    'The file "???" header is corrupt
The file "???" header is corrupt
The file "???" header is corrupt'
  [ -z "$(ls -A "$case/out" 2>/dev/null)" ] || fail "a wrong header password extracted $(ls -A "$case/out")"
}

# No password: the prompt appears even in silent mode (-s1), for the first
# entry or, for encrypted headers, at start-up. Cancelled, it ends the
# extraction for an entry (exit 1, nothing extracted yet) and the process for
# the headers (a user break, exit 255).
case_no_password() {
  for setup in "entries||a.txt|1" "headers|--encrypt-headers|$(winpath "$work/no_password_headers/setup.exe")|255"; do
    kind=${setup%%|*}
    rest=${setup#*|}
    extra=${rest%%|*}
    rest=${rest#*|}
    label=${rest%%|*}
    new_case "no_password_$kind"
    # shellcheck disable=SC2086
    installer -p secret $extra || return
    start_module -s1 "-d$(winpath "$case/out")"
    if ui_expect 0 wait --class "#32770" --title "Enter password" --timeout 30000; then
      ui get-text --class "#32770" --title "Enter password" --id 102
      [ "$out" = "$label" ] || fail "$kind: the password prompt names '$out', expected '$label'"
      ui_expect 0 click --class "#32770" --title "Enter password" --id 2
    fi
    finish_module "${rest#*|}"
    [ -z "$(ls -A "$case/out" 2>/dev/null)" ] || fail "$kind: without a password $(ls -A "$case/out") was extracted"
  done
}

run_cases "$@"
