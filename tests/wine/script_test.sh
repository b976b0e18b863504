#!/bin/sh
# The installation script in the archive comment, end to end: installers
# whose comment holds a script (written as UTF-8 and converted by zorpack),
# started under Wine and checked through the dialog's real controls, by what
# they extract and by how they end.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh script_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 4 ] || { echo "usage: script_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
title="Tarvolt self-extracting archive"
work="$(pwd)/script.work"
. "$(dirname "$0")/case_lib.sh"

# new_case NAME: $case with a payload of two small files.
new_case() {
  start_case "$1" payload/sub
  printf 'hello\r\n' >"$case/payload/a.txt"
  head -c 3000 /dev/urandom >"$case/payload/sub/b.bin"
}

# script_installer TEXT [ZORPACK OPTIONS...]: $case/setup.exe with the script
# TEXT (lines separated by \n, written with CR LF) as its comment.
script_installer() {
  printf '%s\n' "$1" | sed 's/$/\r/' >"$case/script.txt"
  shift
  installer --comment "$case/script.txt" "$@"
}

# no_window_during SECONDS WINDOW-TITLE ARGS...: runs the installer with ARGS
# and checks that no window with that title appeared while it ran.
no_window_during() {
  seconds=$1
  name=$2
  shift 2
  "$ZOR_WINE_RUN" "$driver" wait --title "$name" --timeout $((seconds * 1000)) >"$case/watch" 2>&1 &
  watch_pid=$!
  sleep 1
  start_module "$@"
  finish_module 0
  wait "$watch_pid"
  [ $? -eq 4 ] || fail "$*: the window '$name' appeared: $(cat "$case/watch")"
}

# destination_is TEXT ITEMS: the destination field shows TEXT and its list
# holds ITEMS (one a line, empty for none; the driver doubles backslashes).
# The window is the one captioned $shown, or $title.
destination_is() {
  ui get-text --title "${shown:-$title}" --id 101
  [ "$out" = "$1" ] || fail "the destination is '$out', expected '$1'"
  ui list-items --title "${shown:-$title}" --id 101
  [ "$rc" -eq 0 ] || fail "list-items ended with $rc"
  [ "$out" = "$(printf '%s' "$2" | sed 's/\\/\\\\/g')" ] || fail "the destination list holds '$out', expected '$2'"
}

# The keyword in any case sets the destination and lists it; with a space
# before the keyword the line is no command, and the destination stays the
# current folder. Install extracts into the script's folder.
case_path() {
  new_case path
  dest=$(winpath "$case/tools")
  script_installer "path=$dest" || return
  start_module
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 0; return; }
  destination_is "$dest" "$dest"
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/tools"

  new_case path
  script_installer " Path=$(winpath "$case/tools")
Path =$(winpath "$case/tools")" || return
  start_module
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return; }
  destination_is "$(winpath "$case")" ""
  ui_expect 0 click --title "$title" --id 2
  finish_module 255
}

# A variable is expanded before the path rules: %ProgramFiles%\Tool is
# absolute, not a name under the program-files folder. A bare name goes
# under the registry's ProgramFilesDir, .\ keeps it relative. -d wins over
# every Path: no entries in the list at all.
case_path_forms() {
  new_case path_forms
  "$ZOR_WINE_RUN" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v ProgramFilesDir >"$case/reg" 2>&1
  program_files=$(tr -d '\r' <"$case/reg" | sed -n 's/.*ProgramFilesDir[[:space:]]*REG_SZ[[:space:]]*//p')
  [ -n "$program_files" ] || { fail "no ProgramFilesDir in Wine's registry: $(cat "$case/reg")"; return; }
  for form in '%ProgramFiles%\Tool|C:\Program Files\Tool' "Tool|$program_files\\Tool" \
              '"My Tool"|'"$program_files"'\My Tool' '.\Tool|Tool'; do
    new_case path_forms
    script_installer "Path=${form%%|*}" || return
    start_module
    ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; continue; }
    destination_is "${form#*|}" "${form#*|}"
    ui_expect 0 click --title "$title" --id 2
    finish_module 255
  done

  new_case path_forms
  script_installer "Path=C:\\Tools" || return
  start_module "-d$(winpath "$case/given")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 0; return; }
  destination_is "$(winpath "$case/given")" ""
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/given"
}

# Title sets the caption; two Text commands, one a block, are joined.
case_title_text() {
  new_case title_text
  script_installer 'Title=Tool 2.0 Setup
Text=Welcome to Tool.
Text
{
Line one of the block.  
Line two of the block.
}' || return
  start_module
  ui_expect 0 wait --title "Tool 2.0 Setup" --timeout 30000 || { finish_module 255; return; }
  ui get-text --title "Tool 2.0 Setup" --id 103
  # Shown as reflowed plain text: the two commands on lines of their own,
  # the block's lines run together.
  for line in "Welcome to Tool." "Line one of the block. Line two of the block."; do
    printf '%s\n' "$out" | sed 's/ *$//' | grep -qxF "$line" || fail "the text lacks the line '$line': '$out'"
  done
  printf '%s\n' "$out" | grep -q "Press Install" && fail "the help text is still shown: '$out'"
  ui_expect 0 click --title "Tool 2.0 Setup" --id 2
  finish_module 255
}

# Silent in the script against the command line: 1 shows nothing, -s keeps
# level 1 whatever the script says, 1 wins over -s2; a bare Silent shows the
# dialog, which installs by itself.
case_silent() {
  for run in "Silent=1|" "Silent|-s" "Silent=1|-s2"; do
    new_case silent
    script_installer "${run%%|*}" || return
    # shellcheck disable=SC2086
    no_window_during 8 "$title" ${run#*|} "-d$(winpath "$case/out")"
    same_tree "$case/payload" "$case/out"
  done
  new_case silent
  # Large enough for the dialog to stay up while it installs.
  head -c 30000000 /dev/zero >"$case/payload/big.bin"
  script_installer "Silent" || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 && ui_expect 0 wait-gone --title "$title" --timeout 30000
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

# Overwrite=1 replaces existing files without a question, Overwrite=2 keeps
# them.
case_overwrite() {
  for run in "1|new" "2|old"; do
    new_case overwrite
    script_installer "Silent=1
Overwrite=${run%%|*}" || return
    mkdir -p "$case/out" && printf 'old\r\n' >"$case/out/a.txt"
    no_window_during 6 "$title" "-d$(winpath "$case/out")"
    if [ "${run#*|}" = new ]; then
      cmp -s "$case/payload/a.txt" "$case/out/a.txt" || fail "Overwrite=1 kept the old a.txt"
    else
      [ "$(cat "$case/out/a.txt")" = "$(printf 'old\r')" ] || fail "Overwrite=2 replaced a.txt"
    fi
    cmp -s "$case/payload/sub/b.bin" "$case/out/sub/b.bin" || fail "Overwrite=${run%%|*}: b.bin is missing"
  done
}

# The licence dialog shows its caption and text; Decline ends with 255 and
# extracts nothing, Accept goes on to the installation. At silent level 1
# the licence is not shown.
case_license() {
  licence='License=Terms of use
{
You may use Tool.
Silent=0
}'
  new_case license
  script_installer "$licence" || return
  start_module "-d$(winpath "$case/out")"
  if ui_expect 0 wait --title "Terms of use" --timeout 30000; then
    ui get-text --title "Terms of use" --id 101
    # The block's lines, Silent=0 among them, are the licence's text.
    printf '%s\n' "$out" | sed 's/ *$//' | grep -qxF "You may use Tool. Silent=0" || fail "the licence shows '$out'"
    ui_expect 0 click --title "Terms of use" --id 2
  fi
  finish_module 255
  [ ! -e "$case/out" ] || fail "Decline still extracted"

  new_case license
  script_installer "$licence" || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "Terms of use" --timeout 30000 && ui_expect 0 click --title "Terms of use" --id 1
  ui_expect 0 wait --title "$title" --timeout 30000 && ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/out"

  new_case license
  script_installer "Silent=1
$licence" || return
  no_window_during 6 "Terms of use" "-d$(winpath "$case/out")"
  same_tree "$case/payload" "$case/out"
}

# Wine's folder for temporary files, as a host path.
wine_temp() {
  "$ZOR_WINE_RUN" cmd /c echo %TEMP% >"$case/temp" 2>/dev/null
  "$ZOR_WINE_RUN" winepath -u "$(tr -d '\r\n' <"$case/temp")" 2>/dev/null | tr -d '\r'
}

# TempMode asks its question (backslash-n a line break) under its caption;
# Yes installs silently into a new ZorSFX folder in the temporary folder and
# removes it at the end, No ends with 255 and creates nothing. -s installs
# without the question.
case_tempmode() {
  new_case tempmode
  temp=$(wine_temp)
  [ -d "$temp" ] || { fail "Wine's temporary folder '$temp' does not exist"; return; }
  ls -d "$temp"/ZorSFX* >"$case/before" 2>/dev/null
  script_installer 'TempMode=Install Tool now?\nIt takes a minute.@Tool Setup' || return
  start_module
  if ui_expect 0 wait --class "#32770" --title "Tool Setup" --timeout 30000; then
    ui get-text --class "#32770" --title "Tool Setup" --id 65535
    [ "$out" = "Install Tool now?
It takes a minute." ] || fail "the question is '$out'"
    ui_expect 0 click --class "#32770" --title "Tool Setup" --id 7
  fi
  finish_module 255
  ls -d "$temp"/ZorSFX* >"$case/after" 2>/dev/null
  cmp -s "$case/before" "$case/after" || fail "No still created $(comm -13 "$case/before" "$case/after")"

  for switch in "" "-s"; do
    ls -d "$temp"/ZorSFX* >"$case/before" 2>/dev/null
    if [ -z "$switch" ]; then
      start_module
      ui_expect 0 wait --class "#32770" --title "Tool Setup" --timeout 30000 &&
        ui_expect 0 click --class "#32770" --title "Tool Setup" --id 6
      finish_module 0
    else
      no_window_during 6 "Tool Setup" -s
    fi
    # The run removes the folder it extracted into when it ends (the
    # extraction into it is shown by the Setup program of the actions' tests).
    ls -d "$temp"/ZorSFX* >"$case/after" 2>/dev/null
    made=$(comm -13 "$case/before" "$case/after")
    if [ -n "$made" ]; then
      fail "${switch:-Yes}: the temporary folder '$made' was left behind"
      rm -rf "$made"
    fi
  done
}

# A UTF-16 comment (for characters that the ANSI code page lacks) works as
# the ANSI one does; --comment refuses such a character and names the way out.
case_utf16() {
  new_case utf16
  dest=$(winpath "$case/out")
  script_installer "Title=Grüße – Setup
Path=$dest" || return
  printf 'Title=Check \342\234\223\r\n' >"$case/check.txt"
  if "$zorpack" -m store --comment "$case/check.txt" "$case/refused.zor" "$case/payload" 2>"$case/refusal"; then
    fail "--comment took a character that Windows-1252 lacks"
  else
    grep -q -- "--comment-utf16" "$case/refusal" || fail "the refusal does not name --comment-utf16: $(cat "$case/refusal")"
  fi
  for form in --comment --comment-utf16; do
    new_case utf16
    printf 'Title=Grüße – Setup\r\nPath=%s\r\n' "$dest" >"$case/script.txt"
    installer "$form" "$case/script.txt" || return
    start_module
    ui_expect 0 wait --title "Grüße – Setup" --timeout 30000 || { finish_module 255; continue; }
    shown="Grüße – Setup" destination_is "$dest" "$dest"
    ui_expect 0 click --title "Grüße – Setup" --id 2
    finish_module 255
  done
}

# A comment packed with the LZ method holds its script as well.
case_lz() {
  new_case lz
  long=$(awk 'BEGIN { for (i = 0; i < 300; i++) printf "Text=Line %d of a long, repetitive text\\n", i % 7 }')
  script_installer "$(printf '%b' "$long")
Title=Packed Setup" --comment-method lz || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "Packed Setup" --timeout 30000 && ui_expect 0 click --title "Packed Setup" --id 1
  ui_expect 0 wait-gone --title "Packed Setup" --timeout 30000
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

# Encrypted headers hide the comment too: read with the run's password, the
# script still names the dialog.
case_encrypted_headers() {
  new_case encrypted_headers
  script_installer "Title=Secret Setup" -p secret --encrypt-headers || return
  start_module "-psecret" "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "Secret Setup" --timeout 30000 && ui_expect 0 click --title "Secret Setup" --id 1
  ui_expect 0 wait-gone --title "Secret Setup" --timeout 30000
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

# A comment whose data fails its CRC: no script runs and exit code 3 is
# recorded; Cancel before Install ends with it, while Install starts afresh
# and ends with 0.
case_bad_comment_crc() {
  for how in cancel install; do
    new_case bad_comment_crc
    script_installer "Title=Never shown" --bad-comment-crc || return
    start_module "-d$(winpath "$case/out")"
    ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 3; continue; }
    if [ $how = cancel ]; then
      ui_expect 0 click --title "$title" --id 2
      finish_module 3
    else
      ui_expect 0 click --title "$title" --id 1
      ui_expect 0 wait-gone --title "$title" --timeout 20000
      finish_module 0
      same_tree "$case/payload" "$case/out"
    fi
  done
}

run_cases "$@"
