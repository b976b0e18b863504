#!/bin/sh
# Multi-volume installers under Wine: sets made by zorpack in both naming
# schemes, extracted by the module from its own file and the volumes next to
# it, and the ways a next volume can be missing, damaged or wrong.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh volume_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 4 ] || { echo "usage: volume_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
title="Tarvolt self-extracting archive"
work="$(pwd)/volume.work"
. "$(dirname "$0")/case_lib.sh"

# The first volume holds the module as well: volume sizes count from it.
module_size=$(stat -c %s "$module")

new_case() {
  start_case "$1" payload
  mkdir -p "$case/set" || exit 2
}

# payload FILE SIZE...: files of random bytes under $case/payload.
payload() {
  while [ $# -ge 2 ]; do
    mkdir -p "$(dirname "$case/payload/$1")"
    head -c "$2" /dev/urandom >"$case/payload/$1"
    shift 2
  done
}

# text_payload FILE SIZE: a file of text that compresses.
text_payload() {
  mkdir -p "$(dirname "$case/payload/$1")"
  i=0
  while [ $i -lt $(($2 / 10000 + 1)) ]; do
    cat /usr/include/stdio.h /usr/include/stdlib.h
    i=$((i + 1))
  done | head -c "$2" >"$case/payload/$1"
}

# volume_set FIRST EXTRA [ZORPACK OPTIONS...]: the installer set
# $case/set/FIRST, volumes of the module's size plus EXTRA bytes.
volume_set() {
  first=$1
  extra=$2
  shift 2
  "$zorpack" -m store "$@" --volume-size $((module_size + extra)) --sfx "$module" "$case/set/$first" \
    "$case/payload" >"$case/pack.txt" 2>&1 || { fail "zorpack $* failed: $(cat "$case/pack.txt")"; return 1; }
}
volumes() { ls "$case/set" | wc -l; }

# start_first FIRST ARGS...: starts the set's first volume in the background.
start_first() {
  first=$1
  shift
  : >"$case/stderr"
  (cd "$case/set" && ZOR_WINE_TIMEOUT=90 exec "$ZOR_WINE_RUN" "./$first" "$@" 2>"$case/stderr") &
  module_pid=$!
}

# silent_set FIRST ARGS...: extracts the set silently into $case/out; exit 0.
silent_set() {
  first=$1
  shift
  start_first "$first" -s1 "-d$(winpath "$case/out")" "$@"
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

volume_title="Next volume is required"

# answer_volume ANSWER: the next-volume prompt appears; "cancel" cancels it,
# anything else is typed into its name field and confirmed. The name it
# showed is left in $asked.
answer_volume() {
  asked=
  ui_expect 0 wait --class "#32770" --title "$volume_title" --timeout 30000 || return 1
  ui get-text --class "#32770" --title "$volume_title" --id 101
  asked=$out
  if [ "$1" = cancel ]; then
    ui_expect 0 click --class "#32770" --title "$volume_title" --id 2
  else
    ui_expect 0 set-text --class "#32770" --title "$volume_title" --id 101 --text "$1"
    ui_expect 0 click --class "#32770" --title "$volume_title" --id 1
  fi
  ui_expect 0 wait-gone --class "#32770" --title "$volume_title" --timeout 20000
}

# failing_set FIRST CODE BOX [ANSWER...]: Install through the dialog, the
# next-volume prompt answered with each ANSWER (see answer_volume); errors
# show the summary box, then the dialog stays with Close, the information
# window in $log; the module ends with CODE. BOX: whether the summary box
# comes (a fatal error shows none).
failing_set() {
  first=$1
  code=$2
  box=$3
  shift 3
  start_first "$first" "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module "$code"; return; }
  ui_expect 0 click --title "$title" --id 1
  for answer in "$@"; do
    answer_volume "$answer" || break
  done
  if [ "$box" = box ]; then
    if ui_expect 0 wait --class "#32770" --title "Error" --timeout 30000; then
      ui_expect 0 click --class "#32770" --title "Error" --id 1
      ui_expect 0 wait-gone --class "#32770" --title "Error" --timeout 20000
    fi
  fi
  ui_expect 0 wait-text --title "$title" --id 1 --text Close --timeout 30000
  ui get-text --title "$title" --id 103
  log=$out
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module "$code"
}

# log_has LINE...: the information window shows each LINE.
log_has() {
  for line in "$@"; do
    printf '%s\n' "$log" | grep -qxF "$line" || fail "the information window lacks '$line': '$log'"
  done
}

# ---- sets that extract whole

# New names, stored: two volumes, then more than ten.
case_new_names() {
  new_case new_names
  # Sizes follow the module's: the volumes after the first hold its size
  # plus the extra bytes.
  payload a.txt 1000 big.bin $((11 * (module_size + 20000))) "sub/c.bin" 5000
  volume_set setup.part1.exe $((11 * (module_size + 20000))) || return
  [ "$(volumes)" -eq 2 ] || fail "two volumes expected: $(ls "$case/set")"
  silent_set setup.part1.exe
  rm -rf "$case/out" "$case/set"/*
  volume_set setup.part1.exe 20000 || return
  [ "$(volumes)" -ge 10 ] || fail "ten volumes and more expected: $(ls "$case/set")"
  silent_set setup.part1.exe
  [ -e "$case/set/setup.part10.zor" ] || fail "no setup.part10.zor: $(ls "$case/set")"
}

# Old names, LZ and solid LZ: setup.exe, setup.z00, ...
case_old_names() {
  new_case old_names
  text_payload text.txt 200000
  payload big.bin $((11 * (module_size + 30000))) "sub/c.bin" 5000
  volume_set setup.exe 30000 -m lz --old-naming || return
  [ "$(volumes)" -ge 10 ] || fail "ten volumes and more expected: $(ls "$case/set")"
  [ -e "$case/set/setup.z00" ] && [ -e "$case/set/setup.z08" ] || fail "old names missing: $(ls "$case/set")"
  silent_set setup.exe
  rm -rf "$case/out" "$case/set"/*
  volume_set setup.exe 300000 -m lz --solid --old-naming || return
  silent_set setup.exe
}

# PPM and mixed blocks, in both schemes.
case_ppm() {
  new_case ppm
  text_payload text.txt 600000
  payload noise.bin $((3 * (module_size + 60000)))
  volume_set setup.part1.exe 60000 -m ppm:8:4 --solid || return
  [ "$(volumes)" -ge 3 ] || fail "several volumes expected: $(ls "$case/set")"
  silent_set setup.part1.exe
  rm -rf "$case/out" "$case/set"/*
  volume_set setup.exe 60000 -m mixed --old-naming || return
  silent_set setup.exe
}

# Encrypted entries, then encrypted headers as well (every volume's).
case_encrypted() {
  new_case encrypted
  text_payload text.txt 300000
  payload noise.bin 400000 "sub/c.bin" 5001
  volume_set setup.part1.exe 50001 -m lz -p Vol-Secret || return
  silent_set setup.part1.exe -pVol-Secret
  rm -rf "$case/out" "$case/set"/*
  volume_set setup.exe 50001 -m ppm -p Vol-Secret --crypt-version 36 --encrypt-headers --old-naming || return
  [ "$(volumes)" -ge 3 ] || fail "several volumes expected: $(ls "$case/set")"
  silent_set setup.exe -pVol-Secret
}

# A comment split over the first volumes: the module reads it from them at
# start-up and passes over its parts while it extracts.
case_comment() {
  new_case comment
  payload a.txt 2000
  { echo "First line of the volume comment"; head -c 200000 /dev/urandom | base64 -w 76;
    echo "Last line of the volume comment"; } >"$case/comment.txt"
  volume_set setup.part1.exe 20000 --comment "$case/comment.txt" || return
  [ "$(volumes)" -ge 3 ] || fail "the comment was not split: $(ls "$case/set")"
  silent_set setup.part1.exe
}

# The new-style name is missing but the old-style one is there: the
# installer goes on without asking.
case_old_style_fallback() {
  new_case old_style_fallback
  payload a.txt 1000 big.bin 300000
  volume_set setup.part1.exe 200000 || return
  mv "$case/set/setup.part2.zor" "$case/set/setup.part1.z00"
  silent_set setup.part1.exe
}

# ---- missing, damaged and wrong volumes (the next-volume prompt cancels)

# Between entries: text 119, exit code 1, the first volume's files are there.
case_cancel_between() {
  new_case cancel_between
  payload a.bin 1000 b.bin 500
  # a.bin fills the first volume up to where b.bin's header and the end
  # block still fit but none of its data: b.bin starts the second volume.
  volume_set setup.part1.exe $((7 + 13 + 37 + 1000 + 37 + 7)) --no-ext-time || return
  [ "$(volumes)" -eq 2 ] || fail "two volumes expected: $(ls "$case/set")"
  rm "$case/set/setup.part2.zor"
  failing_set setup.part1.exe 1 box cancel
  [ "$asked" = "$(winpath "$case/set/setup.part2.zor")" ] || fail "the prompt asked for '$asked'"
  log_has "Extracting a.bin" "The required volume is absent"
  cmp -s "$case/payload/a.bin" "$case/out/a.bin" || fail "a.bin was not extracted"
  [ ! -e "$case/out/b.bin" ] || fail "b.bin appeared"
}

# Inside an entry: the entry fails its CRC and is removed; exit code 3.
case_cancel_inside() {
  new_case cancel_inside
  payload big.bin 300000 z.txt 10
  volume_set setup.part1.exe 200000 || return
  rm "$case/set/setup.part2.zor"
  failing_set setup.part1.exe 3 box cancel
  log_has "Extracting big.bin" "The required volume is absent" "CRC failed in big.bin"
  [ ! -e "$case/out/big.bin" ] || fail "the cut big.bin was left behind"
}

# A damaged part: text 114, and the files still come out whole.
case_damaged_part() {
  new_case damaged_part
  payload big.bin 1000000 z.txt 10
  volume_set setup.exe 20000 --old-naming --bad-part-crc 1 || return
  [ "$(volumes)" -ge 3 ] || fail "three volumes expected: $(ls "$case/set")"
  failing_set setup.exe 0 box
  log_has "Packed data CRC failed in big.bin" "Extracting from setup.z00" "Extracting from setup.z01"
  same_tree "$case/payload" "$case/out"
}

# A missing volume answered through the next-volume prompt with its new
# name; a name that does not exist either is asked for again.
case_corrected_name() {
  new_case corrected_name
  payload big.bin 300000 z.txt 10
  volume_set setup.part1.exe 200000 || return
  mkdir -p "$case/elsewhere"
  mv "$case/set/setup.part2.zor" "$case/elsewhere/second part.bin"
  start_first setup.part1.exe "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 0; return; }
  ui_expect 0 click --title "$title" --id 1
  answer_volume "$(winpath "$case/elsewhere/nothing.zor")"
  [ "$asked" = "$(winpath "$case/set/setup.part2.zor")" ] || fail "the prompt asked for '$asked'"
  answer_volume "$(winpath "$case/elsewhere/second part.bin")"
  [ "$asked" = "$(winpath "$case/elsewhere/nothing.zor")" ] || fail "the second prompt asked for '$asked'"
  ui_expect 0 wait-gone --title "$title" --timeout 30000
  finish_module 0
  same_tree "$case/payload" "$case/out"
}

# Wrong files under the next volume's name: a file that is no archive ends
# the run (text 120, exit code 2); another set's volume is not mixed in.
case_wrong_volume() {
  new_case wrong_volume
  payload big.bin 300000 z.txt 10
  volume_set setup.part1.exe 200000 || return
  printf 'this is no archive' >"$case/set/setup.part2.zor"
  failing_set setup.part1.exe 2 nobox
  log_has "The archive is either in unknown format or damaged"
  [ ! -e "$case/out/big.bin" ] || fail "the cut big.bin was left behind"

  rm -rf "$case/out" "$case/set"/* "$case/other"
  volume_set setup.part1.exe 200000 || return
  mkdir -p "$case/other"
  # Another build of the set: the same entry name, another size.
  head -c 300001 /dev/urandom >"$case/other/big.bin"
  "$zorpack" -m store --volume-size $((module_size + 200000)) --sfx "$module" "$case/other/setup.part1.exe" \
    "$case/other" >/dev/null 2>&1 || fail "zorpack could not build the other set"
  mv "$case/other/setup.part2.zor" "$case/set/setup.part2.zor"
  failing_set setup.part1.exe 3 box cancel
  log_has "The required volume is absent" "CRC failed in big.bin"
  [ ! -e "$case/out/big.bin" ] || fail "big.bin was made from two sets"
}

run_cases "$@"
