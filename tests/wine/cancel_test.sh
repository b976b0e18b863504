#!/bin/sh
# Cancel at every point of an installation, through the real dialog and its
# prompts: before the first entry, inside a large entry, between two small
# entries, and inside the replace and password prompts; with the destination
# typed into the dialog and in temporary mode. The UI driver clicks the
# moment the dialog shows the state a case waits for (progress position or a
# line of the information window), so no case depends on timing.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh cancel_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a row of the table below.
set -u
[ $# -ge 4 ] || { echo "usage: cancel_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
title="Tarvolt self-extracting archive"
work="$(pwd)/cancel.work"
. "$(dirname "$0")/case_lib.sh"

# The cases. Columns:
#   name      the case
#   payload   big: a.txt, big.bin (large, random), z.txt
#             text: a.txt, big.txt (100,000,000 bytes of text), z.txt
#             many: a.txt, b.bin, c000.txt .. c999.txt (the dialog shows
#               its log lines in batches, a batch at most every 50 ms:
#               enough files that the batch naming c060.txt comes long
#               before the last one is written)
#   kind      plain (stored), ppm (compressed with PPM, which decodes this
#             text at about 70 MB/s, so the decoder is still at work when the
#             Cancel comes; LZ unpacks it faster than the dialog's log line
#             reaches the driver), password (every file encrypted), temp
#             (TempMode), or temp+password
#   point     queued: Install and Cancel pressed together, so Cancel is seen
#               at the first look at the queue, before any entry is written
#             pos: Cancel when the progress bar is within 5..90 (inside big.bin)
#             after:NAME: Cancel when the information window shows NAME;
#               the run stops at NAME or a later entry
#             inside:NAME: the same, and the run must stop inside NAME (the
#               decoder notices the Cancel while it unpacks)
#             replace:ID: c060.txt exists; the replace prompt is answered with
#               button ID (113 Cancel), or closed
#             password:ID: the password prompt is answered with button ID
#               (2 Cancel), or closed
#   code      the exit code: 255, but 1 when the run stops before anything
#             was extracted: the extraction sees the Cancel as it announces
#             its first entry (or the password prompt for it was cancelled),
#             ends the archive there, and a run that extracted nothing is a
#             warning; the break itself is only recorded when no other code is
cases='
before_first     big   plain          queued           1
inside_large     big   plain          pos              255
between_entries  many  plain          after:c060.txt   255
inside_packed    text  ppm            inside:big.txt   255
replace_cancel   many  plain          replace:113      255
replace_close    many  plain          replace:close    255
password_cancel  many  password       password:2       1
password_close   many  password       password:close   1
temp_inside      big   temp           pos              255
temp_between     many  temp           after:c060.txt   255
temp_password    many  temp+password  password:2       1
'

long_size=${ZOR_LONG_PAYLOAD:-200000000}
password_title="Enter password"
replace_title="Confirm file replace"

# payload_dir KIND: the payload folder, made once for all cases.
payload_dir() {
  dir="$work/payload-$1"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir.tmp"
    head -c 100 /dev/urandom >"$dir.tmp/a.txt"
    if [ "$1" = big ]; then
      head -c "$long_size" /dev/urandom >"$dir.tmp/big.bin"
      head -c 100 /dev/urandom >"$dir.tmp/z.txt"
    elif [ "$1" = text ]; then
      yes "A line of text that packs well, so the decoder does most of the work." |
        head -c 100000000 >"$dir.tmp/big.txt"
      head -c 100 /dev/urandom >"$dir.tmp/z.txt"
    else
      head -c 3000000 /dev/urandom >"$dir.tmp/b.bin"
      i=0
      while [ $i -lt 1000 ]; do
        head -c 2000 /dev/urandom >"$dir.tmp/$(printf 'c%03d.txt' $i)"
        i=$((i + 1))
      done
    fi
    mv "$dir.tmp" "$dir"
  fi
  printf '%s' "$dir"
}

# build_installer PAYLOAD KIND: $case/setup.exe, built once per pair.
build_installer() {
  made="$work/setup-$1-$2.exe"
  if [ ! -f "$made" ]; then
    # Stored unless the kind says otherwise: the points Cancel aims at
    # depend on how long each entry takes.
    options="-m store"
    case "$2" in *password*) options="-m store -p secret" ;; ppm) options="-m ppm" ;; esac
    case "$2" in
      temp*)
        printf 'TempMode\r\n' >"$work/tempmode.txt"
        options="$options --comment $work/tempmode.txt" ;;
    esac
    # shellcheck disable=SC2086
    "$zorpack" $options --sfx "$module" "$made.tmp" "$(payload_dir "$1")" >/dev/null ||
      { fail "zorpack $options could not build the installer"; return 1; }
    mv "$made.tmp" "$made"
  fi
  ln -f "$made" "$case/setup.exe" 2>/dev/null || cp "$made" "$case/setup.exe"
}

# The names of the payload in the order the archive holds them.
archive_order() {
  (cd "$1" && ls | LC_ALL=C sort)
}

# watch_and_click ARGS...: a driver in the background that waits for the
# dialog and clicks Cancel once the control shows the state in ARGS; it is
# watching (it has printed the state it found first) when this returns.
watch_and_click() {
  : >"$case/watch"
  "$ZOR_WINE_RUN" "$driver" click --title "$title" --id 2 "$@" --timeout 60000 >"$case/watch" 2>&1 &
  watch_pid=$!
}
watched() {
  i=0
  while [ ! -s "$case/watch" ] && kill -0 "$watch_pid" 2>/dev/null && [ $i -lt 300 ]; do
    sleep 0.1
    i=$((i + 1))
  done
}
watch_done() {
  wait "$watch_pid"
  wrc=$?
  [ "$wrc" -eq 0 ] || fail "$name: the click on Cancel ended with $wrc: $(tr -d '\r' <"$case/watch")"
}

# prompt TITLE: waits for the prompt; its handle in $prompt.
prompt() {
  prompt=
  ui_expect 0 wait --class "#32770" --title "$1" --timeout 30000 && prompt=$out
  [ -n "$prompt" ]
}

# answer_prompt TITLE ID|close: answers the prompt and waits until it is gone.
answer_prompt() {
  prompt "$1" || return 1
  if [ "$2" = close ]; then
    ui_expect 0 close --hwnd "$prompt"
  else
    ui_expect 0 click --hwnd "$prompt" --id "$2"
  fi
  ui_expect 0 wait-gone --hwnd "$prompt" --timeout 20000
}

# check_output PAYLOAD OUT POINT: what a cancelled run left in OUT. Every
# file there is complete and equal to the payload's, and they are the
# archive's first files without a gap (the one being written when Cancel
# came was removed); before the first entry nothing at all; a file that
# existed before stays as it was.
check_output() {
  payload=$1 out=$2 point=$3
  [ -d "$out" ] || { fail "$name: the destination $out is missing"; return; }
  left=$(cd "$out" && ls | LC_ALL=C sort)
  case "$point" in
    queued|password:*)
      [ -z "$left" ] || fail "$name: a run cancelled before its first entry left: $(echo $left)"
      return ;;
  esac
  expected_old=
  case "$point" in replace:*) expected_old=c060.txt ;; esac
  gap=
  for f in $(archive_order "$payload"); do
    if [ -n "$expected_old" ] && [ "$f" = "$expected_old" ]; then
      [ "$(cat "$out/$f")" = old ] || fail "$name: the existing $f was changed"
      gap=$f
      continue
    fi
    if [ -e "$out/$f" ]; then
      [ -z "$gap" ] || fail "$name: $f was extracted after $gap was not"
      cmp -s "$payload/$f" "$out/$f" || fail "$name: $f was left unfinished ($(stat -c %s "$out/$f") bytes)"
    elif [ -z "$gap" ]; then
      gap=$f
    fi
  done
  [ -n "$gap" ] || fail "$name: everything was extracted; Cancel came too late"
  case "$point" in
    pos) [ "$gap" = big.bin ] || fail "$name: the run stopped at $gap, not inside big.bin" ;;
    after:*) [ ! "$gap" \< "${point#after:}" ] || fail "$name: the run stopped at $gap, before ${point#after:} was shown" ;;
    inside:*) [ "$gap" = "${point#inside:}" ] || fail "$name: the run stopped at $gap, not inside ${point#inside:}" ;;
    replace:*) [ ! -e "$out/c061.txt" ] || fail "$name: c061.txt was extracted after Cancel" ;;
  esac
  for f in $left; do
    [ -e "$payload/$f" ] || fail "$name: $out holds $f, which the archive does not"
  done
}

# The temporary folder of a run: the destination that the dialog shows
# (empty when the dialog has already gone).
temp_folder_shown() {
  ui get-text --title "$title" --id 101
  [ "$rc" -eq 0 ] && "$ZOR_WINE_RUN" winepath -u "$out" 2>/dev/null | tr -d '\r'
}

# The ZorSFX folders in Wine's temporary folder.
temp_folders() {
  if [ -z "${wine_temp:-}" ]; then
    "$ZOR_WINE_RUN" cmd /c echo %TEMP% >"$work/temp" 2>/dev/null
    wine_temp=$("$ZOR_WINE_RUN" winepath -u "$(tr -d '\r\n' <"$work/temp")" 2>/dev/null | tr -d '\r')
  fi
  ls -d "$wine_temp"/ZorSFX* 2>/dev/null
}

run_case() {
  name=$1 kind=$3 point=$4 code=$5
  start_case "$name"
  payload=$(payload_dir "$2")
  build_installer "$2" "$kind" || return
  temp=no
  case "$kind" in temp*) temp=yes ;; esac
  case "$point" in replace:*)
    mkdir -p "$case/out"
    printf old >"$case/out/c060.txt" ;;
  esac
  watch_pid=
  case "$point" in
    pos) watch_and_click --when-id 104 --when-pos 5:90 ;;
    after:*|inside:*) watch_and_click --when-id 103 --when-text "*Extracting ${point#*:}*" ;;
  esac
  if [ $temp = yes ]; then
    temp_folders >"$case/temp-before"
    start_module
  else
    start_module "-d$(winpath "$case/out")"
  fi
  if [ $temp = yes ] && [ -n "$watch_pid" ]; then
    # In this mode the module extracts without waiting for a click, and a
    # stored entry may be done within a second: a wait started after the
    # module can come when the dialog is already gone. The watcher was
    # started first, and it has seen the dialog once it prints.
    watched
    [ -s "$case/watch" ] || { fail "$name: the dialog did not appear"; finish_module "$code"; return; }
  else
    ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module "$code"; return; }
  fi
  folder=
  if [ $temp = yes ]; then
    folder=$(temp_folder_shown)
    case "$folder" in
      ""|*/ZorSFX*) ;;
      *) fail "$name: the dialog shows '$folder', not a temporary folder"; folder= ;;
    esac
  fi
  [ -n "$watch_pid" ] && watched
  case "$point" in
    queued) ui_expect 0 click --title "$title" --id 1 --id 2 ;;
    pos|after:*|inside:*) [ $temp = yes ] || ui_expect 0 click --title "$title" --id 1 ;;
    *) [ $temp = yes ] || ui_expect 0 click --title "$title" --id 1 ;;
  esac
  case "$point" in
    replace:*) answer_prompt "$replace_title" "${point#replace:}"
      # The break is fatal: the dialog stays with Close so that its lines
      # can be read.
      ui_expect 0 wait-text --title "$title" --id 1 --text Close --timeout 20000 &&
        ui_expect 0 click --title "$title" --id 1 ;;
    password:*) answer_prompt "$password_title" "${point#password:}" ;;
  esac
  ui_expect 0 wait-gone --title "$title" --timeout 30000
  finish_module "$code"
  [ -n "$watch_pid" ] && watch_done
  if [ $temp = yes ]; then
    [ -z "$folder" ] || [ ! -e "$folder" ] || fail "$name: the temporary folder $folder is still there"
    temp_folders >"$case/temp-after"
    made=$(comm -13 "$case/temp-before" "$case/temp-after")
    [ -z "$made" ] || fail "$name: the run left the temporary folder(s) $made"
  else
    check_output "$payload" "$case/out" "$point"
  fi
}

for row in "$@"; do
  line=$(printf '%s\n' "$cases" | awk -v n="$row" '$1 == n')
  [ -n "$line" ] || { echo "cancel_test.sh: no case $row" >&2; exit 2; }
  # shellcheck disable=SC2086
  eval "case_$row() { run_case $line; }"
done
run_cases "$@"
