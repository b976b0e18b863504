#!/bin/sh
# The next-volume prompt through its controls: it shows the name asked for,
# gives back the name corrected in its field on OK, nothing on Cancel, and
# its Browse opens the file dialog filtered to the missing file's own name.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh next_volume_test.sh UIDRIVER.exe PROMPT_SHOW.exe
set -u
[ $# -eq 2 ] || { echo "usage: next_volume_test.sh UIDRIVER.exe PROMPT_SHOW.exe" >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
shower=$2
work="$(pwd)/next_volume.work"
. "$(dirname "$0")/case_lib.sh"
volume_title="Next volume is required"
missing='C:\setup\data.z02'

# show: starts the prompt for $missing; its output goes to $case/shown.
show() {
  start_case "$1"
  : >"$case/stderr"
  ("$ZOR_WINE_RUN" "$shower" "$missing" >"$case/shown" 2>"$case/stderr") &
  module_pid=$!
  ui_expect 0 wait --class "#32770" --title "$volume_title" --timeout 20000
}

# shown TEXT: the program printed TEXT.
shown() {
  [ "$(tr -d '\r' <"$case/shown")" = "$1" ] || fail "$(basename "$case"): the prompt gave '$(cat "$case/shown")', expected '$1'"
}

case_ok() {
  show ok || { finish_module 0; return; }
  ui get-text --title "$volume_title" --id 101
  [ "$out" = "$missing" ] || fail "the prompt shows '$out', expected '$missing'"
  ui_expect 0 set-text --title "$volume_title" --id 101 --text 'D:\disk 2\data.z02'
  ui_expect 0 click --title "$volume_title" --id 1
  finish_module 0
  shown 'D:\disk 2\data.z02'
}

case_cancel() {
  for how in "click --id 2" "close"; do
    show cancel || { finish_module 1; continue; }
    # shellcheck disable=SC2086
    ui_expect 0 $how --title "$volume_title"
    finish_module 1
    shown ""
  done
}

case_browse() {
  show browse || { finish_module 1; return; }
  ui_expect 0 click --title "$volume_title" --id 102
  if ui_expect 0 wait --class "#32770" --title "Next volume" --timeout 20000; then
    files=$out
    ui get-text --hwnd "$files" --id 1136
    [ "$out" = data.z02 ] || fail "the file dialog's filter is '$out', expected data.z02"
    ui_expect 0 click --hwnd "$files" --id 2
    ui_expect 0 wait-gone --hwnd "$files" --timeout 20000
  fi
  ui get-text --title "$volume_title" --id 101
  [ "$out" = "$missing" ] || fail "a cancelled Browse changed the field to '$out'"
  ui_expect 0 click --title "$volume_title" --id 2
  finish_module 1
}

run_cases ok cancel browse
