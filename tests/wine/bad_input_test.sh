#!/bin/sh
# Hostile and damaged installers, made by zorpack at test time, each run
# silently into a destination: the exit code must be the one for the damage,
# nothing may appear outside the destination (the case's folder, the work
# folder, the root of drive C: and the host's root, which Wine shows as Z:),
# and every file left in the destination is complete. Each case prints what
# the module showed (its summary box and information window).
# Runs inside wine-run.sh (script mode):
#   wine-run.sh bad_input_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a row of the table below.
set -u
[ $# -ge 4 ] || { echo "usage: bad_input_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
work="$(pwd)/bad_input.work"
. "$(dirname "$0")/case_lib.sh"

# The payload, in archive order: entry 0 a.txt, 1 b.bin (5,000 bytes), 2 c.txt.
# Columns, separated by '|':
#   name | zorpack options | module switches besides -s and -d | exit code |
#   the files left in the destination (each equal to the payload's file of
#   that name; "-" for none)
cases='
dotdot_name      | --raw-name 0=..\..\a.txt             |           | 0 | a.txt b.bin c.txt
dotdot_inner     | --raw-name 0=x\..\..\..\a.txt        |           | 0 | a.txt b.bin c.txt
slash_dotdot     | --raw-name 0=../../a.txt             |           | 0 | a.txt b.bin c.txt
drive_root       | --raw-name 0=C:\a.txt                |           | 0 | a.txt b.bin c.txt
drive_relative   | --raw-name 0=C:a.txt                 |           | 0 | a.txt b.bin c.txt
root_name        | --raw-name 0=\a.txt                  |           | 0 | a.txt b.bin c.txt
network_name     | --raw-name 0=\\srv\share\a.txt       |           | 0 | a.txt b.bin c.txt
only_dots        | --raw-name 0=..\..                   |           | 9 | b.bin c.txt
claim_huge       | --claim-size 1=4000000000            |           | 0 | a.txt b.bin c.txt
claim_prealloc   | --claim-size 1=9000000               |           | 0 | a.txt b.bin c.txt
claim_short      | --claim-size 1=100                   |           | 3 | a.txt c.txt
truncated_data   | --truncate -3000                     |           | 3 | a.txt
truncated_header | --truncate -30                       |           | 3 | a.txt b.bin
bad_data_crc     | --bad-data-crc 1                     |           | 3 | a.txt c.txt
bad_header_crc   | --bad-header-crc 1                   |           | 1 | a.txt b.bin c.txt
comment_claim    | --comment-claim 3000000000 --comment COMMENT |   | 0 | a.txt b.bin c.txt
filter_count_cap | -m lz --filter-past-cap 1=count      |           | 3 | a.txt c.txt
filter_globals_cap | -m lz --filter-past-cap 1=globals  |           | 3 | a.txt c.txt
wrong_password   | -p secret                            | -pwrong   | 3 | -
wrong_header_password | -p secret --encrypt-headers     | -pwrong   | 3 | -
'

payload_dir() {
  dir="$work/payload"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir.tmp"
    printf 'first file\r\n' >"$dir.tmp/a.txt"
    head -c 5000 /dev/urandom >"$dir.tmp/b.bin"
    printf 'last file\r\n' >"$dir.tmp/c.txt"
    mv "$dir.tmp" "$dir"
  fi
  printf '%s' "$dir"
}

trim() { printf '%s' "$1" | sed 's/^ *//; s/ *$//'; }

# Every file under the places where an escaping name could land, but the
# case's own destination and the files the harness itself writes (the
# snapshots too).
snapshot() {
  {
    find "$work" \( -path "$case/out" -o -name 'snapshot.*' \) -prune -o -print
    ls -a "$WINEPREFIX/drive_c"
    ls -a /
  } 2>/dev/null | grep -v -e "/stderr\$" -e "/ui.out\$" | LC_ALL=C sort
}

# drive_to_end: answers what a silent run with errors shows (the summary
# box, then the dialog with its Close button) until the module ends; what
# it showed goes to $shown.
drive_to_end() {
  shown=
  i=0
  while kill -0 "$module_pid" 2>/dev/null && ! grep -q '^[0-9]* (.*) Z' "/proc/$module_pid/stat" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 60 ] || return
    # Looks that find nothing are expected here: their complaint is dropped.
    ui get-text --class "#32770" --title "Error" --id 65535 2>/dev/null
    if [ "$rc" -eq 0 ]; then
      shown="$shown[box: $(printf '%s' "$out" | head -1)] "
      ui click --class "#32770" --title "Error" --id 1
      continue
    fi
    # The installation dialog, whatever its title (the script may set it).
    ui get-text --class "#32770" --id 1 2>/dev/null
    if [ "$rc" -eq 0 ] && [ "$out" = Close ]; then
      ui get-text --class "#32770" --id 103
      shown="$shown[log: $(printf '%s' "$out" | grep -v '^Extracting' | tr '\n' ';')] "
      ui click --class "#32770" --id 1
      continue
    fi
    sleep 0.3
  done
}

run_case() {
  name=$(trim "$1")
  options=$(trim "$2")
  switches=$(trim "$3")
  code=$(trim "$4")
  left=$(trim "$5")
  start_case "$name"
  payload=$(payload_dir)
  printf 'Title=Damaged\r\n' >"$case/comment.txt"
  options=$(printf '%s' "$options" | sed "s|COMMENT|$case/comment.txt|")
  # The damage is placed in stored data unless a case names its method.
  case " $options " in *" -m "*) ;; *) options="-m store $options" ;; esac
  # shellcheck disable=SC2086
  "$zorpack" $options --sfx "$module" "$case/setup.exe" "$payload" >/dev/null 2>"$case/zorpack.err" ||
    { fail "$name: zorpack $options failed: $(cat "$case/zorpack.err")"; return; }
  snapshot >"$work/snapshot.before"
  # shellcheck disable=SC2086
  start_module -s "-d$(winpath "$case/out")" $switches
  drive_to_end
  finish_module "$code"
  printf '   %s: exit %s; %s\n' "$name" "$code" "${shown:-nothing shown}"
  snapshot >"$work/snapshot.after"
  escaped=$(comm -13 "$work/snapshot.before" "$work/snapshot.after")
  [ -z "$escaped" ] || fail "$name: written outside the destination: $escaped"
  found=$(cd "$case/out" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  [ "$left" = - ] && left=
  [ "$(trim "$found")" = "$left" ] || fail "$name: the destination holds '$(trim "$found")', expected '$left'"
  for f in $found; do
    cmp -s "$payload/$f" "$case/out/$f" || fail "$name: $f is not the payload's ($(stat -c %s "$case/out/$f") bytes)"
  done
}

row_of() { printf '%s\n' "$cases" | awk -F'|' -v n="$1" '{ k = $1; gsub(/ /, "", k) } k == n'; }

# case_NAME runs the row NAME: its fields split at '|'.
run_row() {
  IFS='|'
  # shellcheck disable=SC2046
  set -- $(row_of "$1")
  unset IFS
  run_case "$@"
}
for row in "$@"; do
  [ -n "$(row_of "$row")" ] || { echo "bad_input_test.sh: no case $row" >&2; exit 2; }
  eval "case_$row() { run_row $row; }"
done
run_cases "$@"
