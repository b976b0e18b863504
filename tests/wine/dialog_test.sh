#!/bin/sh
# The installation dialog, driven through its real controls with the UI
# driver: installers are built with zorpack from small payloads, started under
# Wine, and checked by what they show, what they extract and how they end.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh dialog_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 4 ] || { echo "usage: dialog_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
title="Tarvolt self-extracting archive"
work="$(pwd)/dialog.work"
. "$(dirname "$0")/case_lib.sh"

# Each case works in a folder of its own: $case.
new_case() {
  start_case "$1" payload
}

# payload FILE SIZE...: files of random bytes under $case/payload.
payload() {
  while [ $# -ge 2 ]; do
    mkdir -p "$(dirname "$case/payload/$1")"
    head -c "$2" /dev/urandom >"$case/payload/$1"
    shift 2
  done
}

# The list of "Extracting" lines the information window shows for a payload,
# in the order zorpack stores it: folders first, then their contents, by name.
extracting_lines() {
  (cd "$case/payload" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr / '\\') |
    sed 's/^/Extracting /'
}

# wait_pos LOW HIGH: waits until the progress bar is within LOW..HIGH.
wait_pos() {
  i=0
  while [ $i -lt 200 ]; do
    ui get-pos --title "$title" --id 104
    [ "$rc" -eq 0 ] && [ "$out" -ge "$1" ] && [ "$out" -le "$2" ] && return 0
    i=$((i + 1))
  done
  fail "the progress bar never came within $1..$2 (last: '$out', driver: $rc)"
  return 1
}

help_lines="Press Install button to start extraction.
Use Browse button to select the destination folder from the folders tree. It can be also entered manually.
If the destination folder does not exist, it will be created automatically before extraction."

# No comment: the help text, the current folder as destination, Install into
# the folder typed into the combo box (created with its parents), the dialog
# closes by itself, exit 0. Watched while it works, the information window
# only grows by "Extracting" lines in archive order and the progress bar only
# moves forward (what it shows at the very end is checked in crc_error, where
# the dialog stays).
case_install() {
  new_case install
  payload a.txt 1000 "sub dir/b.bin" 20000000 "sub dir/deeper/c.txt" 10 empty.txt 0 z.bin 20000000
  installer || return
  start_module
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 0; return; }
  ui get-text --title "$title" --id 103
  for line in "Press Install button to start extraction." "created automatically before extraction."; do
    printf '%s\n' "$out" | grep -qF "$line" || fail "the help text lacks '$line': '$out'"
  done
  ui get-text --title "$title" --id 101
  [ "$out" = "$(winpath "$case")" ] || fail "the destination is '$out', expected the current folder $(winpath "$case")"
  ui get-pos --title "$title" --id 104
  [ "$out" = 0 ] || fail "the progress bar shows $out before Install"
  ui_expect 0 set-text --title "$title" --id 101 --text "$(winpath "$case/out/new folder")"
  "$ZOR_WINE_RUN" "$driver" watch-pos --title "$title" --id 104 --timeout 30000 >"$case/positions" &
  pos_pid=$!
  "$ZOR_WINE_RUN" "$driver" watch-text --title "$title" --id 103 --timeout 30000 >"$case/texts" &
  text_pid=$!
  sleep 1
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  wait "$pos_pid" || fail "watch-pos ended with $?"
  wait "$text_pid" || fail "watch-text ended with $?"
  same_tree "$case/payload" "$case/out/new folder"
  tr -d '\r' <"$case/positions" | awk 'NR > 1 && $1 < last { bad = 1 } $1 < 0 || $1 > 100 { bad = 1 }
    { last = $1 } END { exit bad }' || fail "the progress bar went back: $(tr '\n' ' ' <"$case/positions")"
  # Every text seen after Install is the start of the full log (both as the
  # driver writes them: backslashes doubled, line ends as \r\n).
  full=$(extracting_lines | sed 's/\\/\\\\/g; s/$/\\r\\n/' | tr -d '\n')
  tr -d '\r' <"$case/texts" | sed 1d | while IFS= read -r seen; do
    case "$full" in
      "$seen"*) ;;
      *) printf '%s\n' "$seen" ;;
    esac
  done >"$case/wrong"
  [ ! -s "$case/wrong" ] || fail "the information window showed '$(cat "$case/wrong")', not the start of '$full'"
}

# Cancel before Install, by the button and by closing the window: nothing
# is extracted, exit 255.
case_cancel_before_install() {
  for how in "click --id 2" "close"; do
    new_case cancel_before_install
    payload a.txt 100
    installer || return
    start_module "-d$(winpath "$case/out")"
    ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; continue; }
    # shellcheck disable=SC2086
    ui_expect 0 $how --title "$title"
    ui_expect 0 wait-gone --title "$title" --timeout 20000
    finish_module 255
    [ ! -e "$case/out" ] || fail "$how: Cancel before Install still created $case/out"
  done
}

# -s1: the installation runs while the dialog is being set up, so no window
# is ever shown; exit 0.
case_silent() {
  new_case silent
  payload a.txt 1000 "sub/b.bin" 300000
  installer || return
  # Watch for the window from before the module starts to after it ends.
  "$ZOR_WINE_RUN" "$driver" wait --title "$title" --timeout 8000 >"$case/watch" 2>&1 &
  watch_pid=$!
  sleep 1
  start_module -s1 "-d$(winpath "$case/out")"
  finish_module 0
  wait "$watch_pid"
  [ $? -eq 4 ] || fail "-s1 showed the dialog: $(cat "$case/watch")"
  same_tree "$case/payload" "$case/out"
}

# -s2: the dialog appears and installs by itself; exit 0. The payload is
# large enough for the dialog to be seen. A second installer, with a damaged
# entry, keeps the dialog open afterwards: its destination is locked, and the
# summary box appears without anyone having pressed Install.
case_silent2() {
  new_case silent2
  payload a.txt 1000 big.bin 30000000
  installer || return
  start_module -s2 "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 && ui_expect 0 wait-gone --title "$title" --timeout 30000
  finish_module 0
  same_tree "$case/payload" "$case/out"

  new_case silent2
  payload a.txt 1000 b.txt 1000
  installer --bad-data-crc 1 || return
  start_module -s2 "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 3; return; }
  summary_box "Some installation files are corrupt.
Please download a fresh copy and retry the installation"
  ui list --title "$title"
  printf '%s\n' "$out" | grep -q "^101	ComboBox	visible,disabled	" || fail "-s2 left the destination open: $out"
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 3
  cmp -s "$case/payload/a.txt" "$case/out/a.txt" || fail "-s2 did not extract a.txt"
}

# -d with a path with spaces reaches the combo box whole and is used.
case_dest_with_spaces() {
  new_case dest_with_spaces
  payload "x y.txt" 500
  installer || return
  dest="$(winpath "$case/my programs/the app")"
  start_module "-d$dest"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 0; return; }
  ui get-text --title "$title" --id 101
  [ "$out" = "$dest" ] || fail "-d with spaces shows '$out', expected '$dest'"
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/my programs/the app"
}

# summary_box TEXT: the error box in front of the dialog says TEXT; OK closes it.
summary_box() {
  if ui_expect 0 wait --class "#32770" --title "Error" --timeout 20000; then
    ui get-text --class "#32770" --title "Error" --id 65535
    [ "$out" = "$1" ] || fail "the summary box says '$out', expected '$1'"
    ui_expect 0 click --class "#32770" --title "Error" --id 1
    ui_expect 0 wait-gone --class "#32770" --title "Error" --timeout 20000
  fi
}

# A data CRC error in the first entry: the others are still extracted, the
# damaged file is removed, the information window lists every entry and the
# error, the progress bar is full, and after the summary box (text 132) the
# dialog stays with Close until it is pressed; exit 3.
case_crc_error() {
  new_case crc_error
  payload a.txt 4000 b.txt 3000 "sub/c.txt" 2000
  installer --bad-data-crc 0 || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 3; return; }
  ui_expect 0 click --title "$title" --id 1
  summary_box "Some installation files are corrupt.
Please download a fresh copy and retry the installation"
  ui_expect 0 wait --title "$title"
  ui get-text --title "$title" --id 1
  [ "$out" = "Close" ] || fail "after errors the Install button reads '$out', expected Close"
  ui get-pos --title "$title" --id 104
  [ "$out" = 100 ] || fail "the progress bar shows $out after the installation, expected 100"
  ui get-text --title "$title" --id 103
  expected="$(extracting_lines | sed -n 1p)
CRC failed in a.txt
$(extracting_lines | sed 1d)"
  [ "$out" = "$expected" ] || fail "the information window shows
'$out'
expected
'$expected'"
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 3
  [ ! -e "$case/out/a.txt" ] || fail "the damaged a.txt was kept"
  rm -f "$case/payload/a.txt"
  same_tree "$case/payload" "$case/out"
}

# A file that cannot be created (a folder with files in it stands where the
# archive has a file): the replace prompt asks about the folder, and after
# Yes the creation fails: summary text 131 and exit 9; the rest is extracted.
case_create_error() {
  new_case create_error
  payload a.txt 100 b.txt 200 z.txt 300
  installer || return
  mkdir -p "$case/out/b.txt" && echo "in the way" >"$case/out/b.txt/keep"
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 9; return; }
  ui_expect 0 click --title "$title" --id 1
  if ui_expect 0 wait --class "#32770" --title "Confirm file replace" --timeout 20000; then
    ui get-text --class "#32770" --title "Confirm file replace" --id 101
    [ "$out" = b.txt ] || fail "the replace prompt names '$out', expected b.txt"
    ui_expect 0 click --class "#32770" --title "Confirm file replace" --id 108
  fi
  summary_box "Some files could not be created.
Please close all applications, reboot Windows and restart this installation"
  ui get-text --title "$title" --id 103
  expected="Extracting a.txt
Extracting b.txt
Cannot create b.txt
Extracting z.txt"
  [ "$out" = "$expected" ] || fail "the information window shows
'$out'
expected
'$expected'"
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 9
  cmp -s "$case/payload/a.txt" "$case/out/a.txt" || fail "a.txt was not extracted"
  cmp -s "$case/payload/z.txt" "$case/out/z.txt" || fail "z.txt, after the failed entry, was not extracted"
  [ "$(cat "$case/out/b.txt/keep" 2>&1)" = "in the way" ] || fail "the folder in the way was changed"
}

# A destination that cannot be used: "folder is not accessible" and exit 1,
# with no elevated copy. A folder that the system refuses (creating it is
# denied: Wine maps the host's refusal under /sys to access denied) counts
# only with -el, which says that this already is the elevated copy; a plain
# file in the way counts always.
case_not_accessible() {
  for setup in "-el|/sys/zor-denied/app" "|FILE"; do
    new_case not_accessible
    payload a.txt 100
    installer || return
    options=${setup%%|*}
    dest=${setup#*|}
    if [ "$dest" = FILE ]; then
      echo "a file" >"$case/a-file"
      dest="$case/a-file"
    fi
    # shellcheck disable=SC2086
    start_module $options "-d$(winpath "$dest")"
    ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 1; continue; }
    ui_expect 0 click --title "$title" --id 1
    summary_box "\"$(winpath "$dest")\"
folder is not accessible"
    ui_expect 0 wait-gone --title "$title" --timeout 20000
    finish_module 1
    elevated=$(child_command_lines)
    [ -z "$elevated" ] || fail "$options: an elevated copy was started: $elevated"
  done
}

# The argument lists (one argument a line, between ">" and "<") of running
# module copies started with -el.
child_command_lines() {
  for p in /proc/[0-9]*; do
    [ -r "$p/cmdline" ] || continue
    args=$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null)
    case "$args" in
      *"setup.exe
-el"*) printf '%s\n' "$args" | sed 's/.*/>&</' ;;
    esac
  done
}

# Access denied without -el: the module starts an elevated copy of itself
# with -el -s2, the destination, the password and the setup parameters,
# waits for it, and ends with 0 (the copy's code is its own).
case_elevation() {
  new_case elevation
  payload a.txt 100
  installer || return
  dest="$(winpath /sys/zor-denied/app)"
  start_module "-d$dest" -psecret "-spa b"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 0; return; }
  ui_expect 0 click --title "$title" --id 1
  # The copy finds the folder denied as well and, being elevated, says so.
  if ui_expect 0 wait --class "#32770" --title "Error" --timeout 20000; then
    lines=$(child_command_lines)
    expected=">$(winpath "$case/setup.exe")<
>-el<
>-s2<
>-d$dest<
>-psecret<
>-spa b<"
    [ "$lines" = "$expected" ] || fail "the elevated copy was started with
$lines
expected
$expected"
    kill -0 "$module_pid" 2>/dev/null || fail "the first instance did not wait for the elevated copy"
    summary_box "\"$dest\"
folder is not accessible"
  fi
  finish_module 0
}

# Cancel while a large file is being written: the dialog closes, the
# unfinished file is removed, exit 255.
case_cancel_long() {
  new_case cancel_long
  payload a.txt 100 z.txt 100
  long_payload "$case/payload/big.bin"
  installer -m ppm || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return; }
  ui_expect 0 click --title "$title" --id 1
  wait_pos 1 95
  ui_expect 0 click --title "$title" --id 2
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 255
  [ ! -e "$case/out/big.bin" ] || fail "the unfinished big.bin was kept ($(stat -c %s "$case/out/big.bin") bytes)"
  [ ! -e "$case/out/z.txt" ] || fail "z.txt was extracted after Cancel"
  cmp -s "$case/payload/a.txt" "$case/out/a.txt" || fail "a.txt, finished before Cancel, is missing"
}

# Cancel after an error line: the dialog stays so that the line can be read,
# its button becomes Close, and it ends when that is pressed; exit 255.
case_cancel_after_error() {
  new_case cancel_after_error
  payload a.txt 100
  long_payload "$case/payload/big.bin"
  installer -m ppm --bad-data-crc 0 || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return; }
  ui_expect 0 click --title "$title" --id 1
  wait_pos 1 95
  ui get-text --title "$title" --id 103
  printf '%s\n' "$out" | grep -qxF "CRC failed in a.txt" || fail "no error line before Cancel: '$out'"
  ui_expect 0 click --title "$title" --id 2
  ui wait-gone --title "$title" --timeout 1500 2>/dev/null
  [ "$rc" -eq 4 ] || fail "the dialog closed on Cancel although an error line was shown"
  ui_expect 0 wait-text --title "$title" --id 1 --text Close --timeout 20000
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 255
  [ ! -e "$case/out/big.bin" ] || fail "the unfinished big.bin was kept"
}

# The help text is HTML. Without a browser control (as in every test run)
# the information window shows it as reflowed plain text: tags and list
# items gone, each "<br><br>" a blank line, the pieces joined by spaces.
# The dialog appears without waiting for a browser: sooner than the view's
# ten-second limit, which a wait for one would add to the start-up.
help_text=" Press Install button to start extraction.

 Use Browse button to select the destination folder from the folders tree. It can be also entered manually.

 If the destination folder does not exist, it will be created automatically before extraction."

# now_ms: milliseconds since the epoch.
now_ms() { date +%s%3N; }

# show_help_text MIN_MS MAX_MS: starts an installer without a comment, and
# checks that its dialog appears within MIN_MS..MAX_MS of the start showing
# the help text as plain text, with no browser view left over it.
show_help_text() {
  payload a.txt 10
  installer || return
  # The session's first program also starts Wine's services: not timed.
  "$ZOR_WINE_RUN" "$driver" list-windows >/dev/null
  started=$(now_ms)
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 60000 || { finish_module 255; return; }
  shown=$(($(now_ms) - started))
  echo "   the dialog appeared after $shown ms"
  [ "$shown" -ge "$1" ] && [ "$shown" -lt "$2" ] || fail "the dialog appeared after $shown ms, expected $1..$2 ms"
  ui get-text --title "$title" --id 103
  [ "$out" = "$help_text" ] || fail "the information window shows '$out', not the reflowed help text"
  ui list --title "$title"
  ! printf '%s\n' "$out" | grep -q ZorHtmlClassName || fail "a browser view was left in the dialog: $out"
  printf '%s\n' "$out" | grep -q "^103	[^	]*	visible	" || fail "the information window is not visible: $out"
  ui_expect 0 click --title "$title" --id 2
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 255
}

case_help_text() {
  new_case help_text
  show_help_text 0 10000
}

# With Wine's browser control, which without its HTML engine never yields a
# document: the dialog waits out the view's ten seconds, then shows the same
# plain text.
case_help_text_browser_timeout() {
  new_case help_text_browser_timeout
  export ZOR_WINE_BROWSER_CONTROL=1
  show_help_text 10000 25000
  unset ZOR_WINE_BROWSER_CONTROL
}

run_cases "$@"
