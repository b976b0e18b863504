#!/bin/sh
# The prompts met in the middle of an installation, driven through their real
# controls with the UI driver: the password for encrypted entries and for
# encrypted headers (asked at start-up, before the dialog), and the replace
# prompt with every answer and its rename dialog.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh prompts_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 4 ] || { echo "usage: prompts_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
title="Tarvolt self-extracting archive"
password_title="Enter password"
replace_title="Confirm file replace"
work="$(pwd)/prompts.work"
. "$(dirname "$0")/case_lib.sh"

new_case() {
  start_case "$1" payload
}

# text FILE TEXT...: files holding TEXT under $case/payload.
text() {
  while [ $# -ge 2 ]; do
    mkdir -p "$(dirname "$case/payload/$1")"
    printf '%s' "$2" >"$case/payload/$1"
    shift 2
  done
}

# existing FILE TEXT...: files already in the destination $case/out.
existing() {
  while [ $# -ge 2 ]; do
    mkdir -p "$(dirname "$case/out/$1")"
    printf '%s' "$2" >"$case/out/$1"
    shift 2
  done
}

# has FILE TEXT: FILE holds exactly TEXT.
has() {
  [ "$(cat "$1" 2>&1)" = "$2" ] || fail "$(basename "$case"): $1 holds '$(cat "$1" 2>&1)', expected '$2'"
}

# install: starts the installer into $case/out and presses Install.
install() {
  start_module "-d$(winpath "$case/out")" "$@"
  ui_expect 0 wait --title "$title" --timeout 30000 && ui_expect 0 click --title "$title" --id 1
}

# prompt TITLE: waits for the prompt; its handle in $prompt.
prompt() {
  prompt=
  ui_expect 0 wait --class "#32770" --title "$1" --timeout 20000 && prompt=$out
  [ -n "$prompt" ]
}

# press ID: presses a button of the prompt in $prompt and waits until it is gone.
press() {
  ui_expect 0 click --hwnd "$prompt" --id "$1" && ui_expect 0 wait-gone --hwnd "$prompt" --timeout 20000
}

# expect_control ID TEXT: the prompt's control ID shows TEXT.
expect_control() {
  ui get-text --hwnd "$prompt" --id "$1"
  [ "$out" = "$2" ] || fail "$(basename "$case"): control $1 of the prompt shows '$out', expected '$2'"
}

# summary TEXT LOG: the summary box says TEXT; after it, the information
# window shows LOG; Close ends the dialog.
summary() {
  if ui_expect 0 wait --class "#32770" --title "Error" --timeout 20000; then
    ui get-text --class "#32770" --title "Error" --id 65535
    [ "$out" = "$1" ] || fail "$(basename "$case"): the summary box says '$out', expected '$1'"
    ui_expect 0 click --class "#32770" --title "Error" --id 1
    ui_expect 0 wait-text --title "$title" --id 1 --text Close
    ui get-text --title "$title" --id 103
    [ "$out" = "$2" ] || fail "$(basename "$case"): the information window shows
'$out'
expected
'$2'"
    ui_expect 0 click --title "$title" --id 1
  fi
}

errors_text="Errors encountered while performing the operation
Look at the information window for more details"
corrupt_text="Some installation files are corrupt.
Please download a fresh copy and retry the installation"

# The first encrypted entry asks, naming it; the password is kept for the
# later ones, so the run ends by itself with everything extracted.
case_password_entry() {
  new_case password_entry
  text a.txt first "sub/b.txt" second z.txt third
  installer -p secret || return
  install
  if prompt "$password_title"; then
    expect_control 102 a.txt
    ui_expect 0 set-text --hwnd "$prompt" --id 101 --text secret
    press 1
  fi
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

# Cancel stops the run: exit code 1 when nothing was extracted yet, 255 once
# something was (the folder, which is not encrypted, comes before its file).
case_password_cancel() {
  for setup in "a.txt|1" "dir/x.txt|255"; do
    new_case password_cancel
    file=${setup%%|*}
    text "$file" data
    installer -p secret || return
    install
    prompt "$password_title" && press 2
    ui_expect 0 wait-gone --title "$title" --timeout 20000
    finish_module "${setup#*|}"
    [ ! -e "$case/out/$file" ] || fail "$file was extracted after Cancel"
  done
  [ -d "$case/out/dir" ] || fail "the folder before the encrypted file was not extracted"
}

# An empty password confirmed with OK ends the archive like Cancel, but the
# run goes on to its summary: "Wrong password" in the log; exit code 1.
case_password_empty() {
  new_case password_empty
  text a.txt first b.txt second
  installer -p secret || return
  install
  if prompt "$password_title"; then
    expect_control 102 a.txt
    press 1
  fi
  summary "$errors_text" "Extracting a.txt
Wrong password for a.txt"
  finish_module 1
  [ -z "$(ls -A "$case/out" 2>/dev/null)" ] || fail "an empty password extracted $(ls -A "$case/out")"
}

# A wrong password is kept like a right one: asked once, every encrypted
# entry fails its check; exit code 3.
case_password_wrong() {
  new_case password_wrong
  text a.txt first b.txt second
  installer -p secret || return
  install
  if prompt "$password_title"; then
    ui_expect 0 set-text --hwnd "$prompt" --id 101 --text Secret
    press 1
  fi
  summary "$corrupt_text" "Extracting a.txt
CRC failed in the encrypted file a.txt (wrong password ?)
Extracting b.txt
CRC failed in the encrypted file b.txt (wrong password ?)"
  finish_module 3
}

# Encrypted headers without -p: the prompt, named after the installer,
# comes before the dialog; the password read the comment and serves the
# extraction without another prompt.
case_headers() {
  new_case headers
  text a.txt first "sub/b.txt" second
  printf 'Title=Encrypted\r\n' >"$case/comment.txt"
  installer -p secret --encrypt-headers --comment "$case/comment.txt" || return
  start_module "-d$(winpath "$case/out")"
  if prompt "$password_title"; then
    expect_control 102 "$(winpath "$case/setup.exe")"
    ui get-text --title "Encrypted"
    [ "$rc" -eq 2 ] || fail "the dialog was shown before the header password"
    ui_expect 0 set-text --hwnd "$prompt" --id 101 --text secret
    press 1
  fi
  # The comment, read with that password, names the dialog.
  ui_expect 0 wait --title "Encrypted" --timeout 30000 && ui_expect 0 click --title "Encrypted" --id 1
  ui_expect 0 wait-gone --title "Encrypted" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

# Cancelling the header password ends the process with 255 before the
# dialog is ever shown; nothing is extracted.
case_headers_cancel() {
  new_case headers_cancel
  text a.txt first
  installer -p secret --encrypt-headers || return
  "$ZOR_WINE_RUN" "$driver" wait --title "$title" --timeout 10000 >"$case/watch" 2>&1 &
  watch_pid=$!
  start_module "-d$(winpath "$case/out")"
  prompt "$password_title" && press 2
  finish_module 255
  wait "$watch_pid"
  [ $? -eq 4 ] || fail "the dialog was shown after the header password was cancelled"
  [ ! -e "$case/out" ] || fail "a cancelled header password created $case/out"
}

# answer NAME ID: the replace prompt for NAME (relative to the destination,
# where the module works) is answered with button ID.
answer() {
  if prompt "$replace_title"; then
    expect_control 101 "$1"
    press "$2"
  fi
}

# Yes replaces, No keeps; "Yes to all" replaces and answers every later
# conflict without a prompt, and so does "No to all" with keeping.
case_replace_answers() {
  new_case replace_answers
  text a.txt new-a b.txt new-b c.txt new-c d.txt new-d
  installer || return
  existing a.txt old-a b.txt old-b c.txt old-c d.txt old-d
  install
  answer a.txt 108
  answer b.txt 109
  answer c.txt 111
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  has "$case/out/a.txt" new-a
  has "$case/out/b.txt" old-b
  has "$case/out/c.txt" new-c
  has "$case/out/d.txt" new-d

  existing a.txt old-a b.txt old-b c.txt old-c d.txt old-d
  install
  answer a.txt 108
  answer b.txt 112
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  has "$case/out/a.txt" new-a
  has "$case/out/b.txt" old-b
  has "$case/out/c.txt" old-c
  has "$case/out/d.txt" old-d
}

# rename NAME [NEW]: presses Rename; the rename dialog shows NAME in both
# fields; NEW is typed and confirmed, or without it the dialog is cancelled.
rename() {
  press 110 || return
  prompt Rename || return
  expect_control 101 "$1"
  expect_control 102 "$1"
  if [ $# -ge 2 ]; then
    ui_expect 0 set-text --hwnd "$prompt" --id 102 --text "$2"
    press 1
  else
    press 2
  fi
}

# Rename: a bare name keeps the folder, a full path moves the file, and a
# cancelled rename shows the replace prompt again.
case_replace_rename() {
  new_case replace_rename
  text a.txt new-a "sub/b.txt" new-b
  installer || return
  existing a.txt old-a "sub/b.txt" old-b
  install
  if prompt "$replace_title"; then
    rename a.txt
    if prompt "$replace_title"; then
      expect_control 101 a.txt
      rename a.txt "a2.txt"
    fi
  fi
  if prompt "$replace_title"; then
    expect_control 101 'sub\b.txt'
    rename 'sub\b.txt' "b2.txt"
  fi
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  has "$case/out/a.txt" old-a
  has "$case/out/a2.txt" new-a
  has "$case/out/sub/b.txt" old-b
  has "$case/out/sub/b2.txt" new-b

  new_case replace_rename_path
  text a.txt new-a
  installer || return
  existing a.txt old-a
  install
  if prompt "$replace_title"; then
    rename a.txt "$(winpath "$case/elsewhere/moved.txt")"
  fi
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  has "$case/out/a.txt" old-a
  has "$case/elsewhere/moved.txt" new-a
}

# Cancel ends the run with 255 after the dialog has shown what happened;
# the existing file and the entries after it are untouched.
case_replace_cancel() {
  new_case replace_cancel
  text a.txt new-a b.txt new-b
  installer || return
  existing a.txt old-a
  install
  answer a.txt 113
  ui_expect 0 wait-text --title "$title" --id 1 --text Close --timeout 20000 && ui_expect 0 click --title "$title" --id 1
  finish_module 255
  has "$case/out/a.txt" old-a
  [ ! -e "$case/out/b.txt" ] || fail "b.txt was extracted after Cancel"
}

# A read-only file is replaced after Yes; the prompt shows the existing
# file's full size (a sparse file of 3,000,000,000 bytes, past the signed
# 32-bit range) grouped, beside the new one's.
case_replace_details() {
  new_case replace_details
  text a.txt new-a
  head -c 12345 /dev/zero >"$case/payload/big.bin"
  installer || return
  existing a.txt old-a
  chmod a-w "$case/out/a.txt"
  truncate -s 3000000000 "$case/out/big.bin"
  install
  answer a.txt 108
  if prompt "$replace_title"; then
    expect_control 101 big.bin
    expect_control 104 "3,000,000,000 bytes"
    expect_control 105 "12,345 bytes"
    for id in 106 107; do
      ui get-text --hwnd "$prompt" --id $id
      case "$out" in
        "modified on "*/*/*" "*:*) ;;
        *) fail "control $id shows '$out', expected a modification date and time" ;;
      esac
    done
    press 109
  fi
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  has "$case/out/a.txt" new-a
  [ "$(stat -c %s "$case/out/big.bin")" = 3000000000 ] || fail "big.bin was changed after No"
}

run_cases "$@"
