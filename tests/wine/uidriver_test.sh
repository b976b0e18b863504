#!/bin/sh
# The UI driver against the test dialog: every command and every exit code
# that test scripts rely on. Runs inside wine-run.sh (script mode):
#   wine-run.sh uidriver_test.sh UIDRIVER.exe TESTDLG.exe
set -u
[ $# -eq 2 ] || { echo "usage: uidriver_test.sh UIDRIVER.exe TESTDLG.exe" >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
dialog=$2
title="Zor test dialog"
failures=0
dialog_pid=

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# uidriver ARGS... : runs the driver; its output in $out, its exit code in $rc.
uidriver() {
  out=$("$ZOR_WINE_RUN" "$driver" "$@")
  rc=$?
}

# expect CODE ARGS... : the driver must end with CODE.
expect() {
  want=$1
  shift
  uidriver "$@"
  [ "$rc" -eq "$want" ] || fail "uidriver $* ended with $rc, expected $want"
}

start_dialog() {
  ZOR_WINE_TIMEOUT=60 "$ZOR_WINE_RUN" "$dialog" "$@" &
  dialog_pid=$!
  expect 0 wait --title "$title" --timeout 30000
}

# finish_dialog CODE: the dialog must close and its program end with CODE.
finish_dialog() {
  expect 0 wait-gone --title "$title" --timeout 10000
  wait "$dialog_pid"
  code=$?
  dialog_pid=
  [ "$code" -eq "$1" ] || fail "the dialog ended with $code, expected $1"
}

cleanup() {
  [ -n "$dialog_pid" ] && kill "$dialog_pid" 2>/dev/null && wait "$dialog_pid"
}
trap cleanup EXIT

echo "== drive the dialog and press OK"
start_dialog "7"
case "$out" in 0x*) ;; *) fail "wait printed '$out', expected a window handle" ;; esac
handle=$out
uidriver list --title "$title"
printf '%s\n' "$out"
for line in "101	Edit	visible	7" "102	Static	visible	chars: 1" "1	Button	visible	OK" \
  "2	Button	visible	Cancel" "103	Button	visible,disabled	Apply"; do
  printf '%s\n' "$out" | grep -qxF "$line" || fail "list lacks the line '$line'"
done
uidriver get-text --title "$title" --id 101
[ "$out" = "7" ] || fail "get-text read '$out', expected the initial text 7"
expect 0 set-text --hwnd "$handle" --id 101 --text "42"
uidriver get-text --class "#32770" --title "Zor*dialog" --id 101
[ "$out" = "42" ] || fail "get-text read '$out' after set-text 42"
# The dialog saw the change (EN_CHANGE), not only the edit control.
expect 0 wait-text --title "$title" --id 102 --text "chars: 2" --timeout 5000
uidriver get-text --title "$title"
[ "$out" = "$title" ] || fail "get-text without --id read '$out', expected the caption"
expect 3 get-text --title "$title" --id 999
expect 3 click --title "$title" --id 999
expect 5 click --title "$title" --id 103
expect 4 wait-text --title "$title" --id 102 --text "chars: 9" --timeout 300
expect 0 click --title "$title" --id 1
finish_dialog 142

echo "== text beyond ASCII, then close the dialog"
start_dialog
expect 0 set-text --title "$title" --id 101 --text "Grüße €5"
uidriver get-text --title "$title" --id 101
[ "$out" = "Grüße €5" ] || fail "get-text read '$out' after set-text 'Grüße €5'"
expect 0 close --title "$title"
finish_dialog 2

echo "== rectangles and styles"
start_dialog
# OK above Cancel in one column (140, 8 and 140, 26 in dialog units), both
# inside the client area; the caption and the disabled Apply in the styles.
uidriver get-rect --title "$title" --id 1
set -- $(printf '%s' "$out" | tr -d '\r')
ok_x=$1 ok_y=$2 ok_w=$3
uidriver get-rect --title "$title" --id 2
set -- $(printf '%s' "$out" | tr -d '\r')
[ "$1" = "$ok_x" ] && [ "$3" = "$ok_w" ] && [ "$2" -gt "$ok_y" ] ||
  fail "get-rect: Cancel at '$*', OK at '$ok_x $ok_y $ok_w'"
uidriver get-client --title "$title"
set -- $(printf '%s' "$out" | tr -d '\r')
[ $((ok_x + ok_w)) -lt "$1" ] && [ "$ok_x" -gt 0 ] || fail "get-client '$*' does not hold OK at $ok_x+$ok_w"
uidriver get-rect --title "$title"
set -- $(printf '%s' "$out" | tr -d '\r')
[ "$3" -gt "$ok_w" ] && [ "$4" -gt 0 ] || fail "get-rect of the window: '$*'"
uidriver get-style --title "$title"
style=$(printf '%s' "$out" | tr -d '\r' | cut -d' ' -f1)
[ $((style & 0x00C00000)) -eq $((0x00C00000)) ] || fail "get-style: no caption in '$out'"
uidriver get-style --title "$title" --id 103
style=$(printf '%s' "$out" | tr -d '\r' | cut -d' ' -f1)
[ $((style & 0x08000000)) -ne 0 ] || fail "get-style: Apply is not disabled in '$out'"
expect 0 close --title "$title"
finish_dialog 2

echo "== press OK through WM_COMMAND with text that is not a number"
start_dialog "abc"
expect 0 click --title "$title" --id 1 --command
finish_dialog 99

echo "== watch a control while the dialog lives"
start_dialog "7"
watch_out=$(mktemp)
"$ZOR_WINE_RUN" "$driver" watch-text --title "$title" --id 101 --timeout 20000 >"$watch_out" &
watch_pid=$!
# The watch prints the text it finds first before anything changes.
i=0
while [ ! -s "$watch_out" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
expect 0 set-text --title "$title" --id 101 --text "42"
expect 0 wait-text --title "$title" --id 102 --text "chars: 2" --timeout 5000
expect 0 click --title "$title" --id 1
finish_dialog 142
wait "$watch_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "watch-text ended with $rc, expected 0 once the dialog was gone"
[ "$(tr -d '\r' <"$watch_out" | tr '\n' ' ')" = "7 42 " ] ||
  fail "watch-text printed '$(cat "$watch_out")', expected 7 then 42"
rm -f "$watch_out"
expect 1 get-pos --title "$title"
expect 1 list-items --title "$title"
expect 1 watch-pos --title "$title"

echo "== click when a control reaches a state"
# The click waits in the driver until the length line shows the text that
# set-text causes; a state that never comes times out without clicking.
start_dialog "7"
"$ZOR_WINE_RUN" "$driver" click --title "$title" --id 1 --when-id 102 --when-text "chars: 2" \
  --timeout 20000 >/dev/null &
click_pid=$!
expect 4 click --title "$title" --id 1 --when-id 102 --when-text "chars: 9" --timeout 300
expect 0 set-text --title "$title" --id 101 --text "42"
finish_dialog 142
wait "$click_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "the conditional click ended with $rc, expected 0"
start_dialog "7"
expect 1 click --title "$title" --id 1 --when-text "chars: 1"
expect 1 click --title "$title" --id 1 --when-id 102 --when-pos 0:5 --when-text "chars: 1"
expect 1 click --title "$title" --id 1 --when-id 102 --when-pos 5
expect 3 click --title "$title" --id 1 --when-id 999 --when-text "*"
# Two clicks queued together arrive in their order: Cancel before OK.
expect 5 click --title "$title" --id 2 --id 103
expect 0 click --title "$title" --id 2 --id 1
finish_dialog 2

echo "== no such window"
expect 2 get-text --title "No such window"
expect 2 list --class "NoSuchClass"
expect 4 wait --title "No such window" --timeout 300
expect 0 wait-gone --title "No such window" --timeout 300
expect 1 click --title "$title"
expect 1 list
expect 1 frobnicate --title "$title"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
