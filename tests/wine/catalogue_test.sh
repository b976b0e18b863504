#!/bin/sh
# Translated installers: a message catalogue placed between the module and
# the archive translates the dialog and the messages, scales the dialog and
# mirrors it; zorpack's template, filled by a script, does the same. Runs
# inside wine-run.sh (script mode):
#   wine-run.sh catalogue_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 4 ] || { echo "usage: catalogue_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
shift 3
title="Tarvolt self-extracting archive"
german_title="Selbstentpackendes Archiv"
work="$(pwd)/catalogue.work"
. "$(dirname "$0")/case_lib.sh"

new_case() {
  start_case "$1" payload
}

# The catalogue's marker line, written in two pieces like everywhere else.
marker() { printf '**%s\r\n' '*messages***'; }

# A German catalogue in code page 1252 (\374 is u-umlaut, \337 sharp s).
# "Installation progress" is keyed in capitals, which the module must not
# find; text 132 uses the escapes for a line feed and double quotes.
german_catalogue() {
  marker
  printf '; German texts for the tests\r\n\r\n'
  printf '%s="%s"\r\n' "$(key '$' "$title" STARTDLG)" "$german_title"
  printf '077e53df="Installieren"\r\n'
  printf '%s="Abbrechen"\r\n' "$(key '$' Cancel STARTDLG)"
  printf '%s="&Zielordner"\r\n' "$(key '$' '&Destination folder' STARTDLG)"
  printf '%s="Installationsfortschritt"\r\n' "$(key '$' 'Installation progress' STARTDLG | tr a-f A-F)"
  printf '\r\n# string table\n'
  printf '009537bf="Nicht genug Speicher"\n'
  printf '%s="Entpacke %%s"\r' "$(key s 'Extracting %s')"
  printf '%s="CRC-Fehler in %%s"\r\n' "$(key s 'CRC failed in %s')"
  printf '%s="Fehler"\r\n' "$(key s 'Error')"
  printf '%s="Schlie\337en"\r\n' "$(key s 'Close')"
  printf '%s="Einige Dateien sind besch\344digt.\\nBitte laden Sie eine \\"frische\\" Kopie."\r\n' \
    "$(key s 'Some installation files are corrupt.
Please download a fresh copy and retry the installation')"
  printf '%s="<ul><li>Dr\374cken Sie <b>Installieren</b>.</li><br><br>"\r\n' \
    "$(key s '<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>')"
}

# key KIND TEXT [CONTEXT]: the catalogue key, CRC-32 of KIND CONTEXT TEXT.
key() {
  python3 -c 'import sys, zlib; print("%08x" % zlib.crc32((sys.argv[1] + sys.argv[3] + sys.argv[2]).encode("cp1252")))' \
    "$1" "$2" "${3:-}"
}

# installer_with CATALOGUE [ZORPACK OPTIONS...]
installer_with() {
  cat_file=$1
  shift
  "$zorpack" -m store "$@" --catalogue "$cat_file" --sfx "$module" "$case/setup.exe" "$case/payload" >/dev/null ||
    { fail "zorpack --catalogue $cat_file $* could not build the installer"; return 1; }
}

# Neither marker stands in the module in one piece: the scan would find
# the module's own copy.
case_markers() {
  if grep -qaF -- '***messages**' "$module"; then fail "the module holds the catalogue marker"; fi
  if LC_ALL=C grep -qaP 'Zor!\x1a\x07' "$module"; then fail "the module holds the archive marker"; fi
}

# The German catalogue: caption, buttons and static texts, the help text,
# the lines of the information window, the summary box and its caption.
case_german() {
  new_case german
  head -c 3000 /dev/urandom >"$case/payload/a.txt"
  head -c 2000 /dev/urandom >"$case/payload/b.txt"
  german_catalogue >"$case/de.cat"
  installer_with "$case/de.cat" --bad-data-crc 0 || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$german_title" --timeout 30000 || { finish_module 3; return; }
  ui list --title "$german_title"
  # The key in capitals is not found: that text stays English.
  for line in "1	Button	visible	Installieren" "2	Button	visible	Abbrechen" \
    "-1	Static	visible	&Zielordner" "-1	Static	visible	Installation progress"; do
    printf '%s\n' "$out" | grep -qxF -e "$line" || fail "the dialog lacks '$line': $out"
  done
  ui get-text --title "$german_title" --id 103
  printf '%s\n' "$out" | grep -qF "Drücken Sie Installieren." || fail "the help text is not translated: '$out'"
  ui_expect 0 click --title "$german_title" --id 1
  if ui_expect 0 wait --class "#32770" --title "Fehler" --timeout 20000; then
    ui get-text --class "#32770" --title "Fehler" --id 65535
    [ "$out" = 'Einige Dateien sind beschädigt.
Bitte laden Sie eine "frische" Kopie.' ] || fail "the summary box says '$out'"
    ui_expect 0 click --class "#32770" --title "Fehler" --id 1
  fi
  ui get-text --title "$german_title" --id 103
  expected="Entpacke a.txt
CRC-Fehler in a.txt
Entpacke b.txt"
  [ "$out" = "$expected" ] || fail "the information window shows '$out', expected '$expected'"
  ui get-text --title "$german_title" --id 1
  [ "$out" = "Schließen" ] || fail "the Close button reads '$out'"
  ui_expect 0 click --title "$german_title" --id 1
  ui_expect 0 wait-gone --title "$german_title" --timeout 20000
  finish_module 3
}

# rect_of ID: "x y width height" of a control of the dialog (ID 0: the
# client area's "width height").
# A query that comes back empty is asked again: under load a driver run
# has once ended with no output at all.
rect_of() {
  tries=1
  while :; do
    if [ "$1" = 0 ]; then ui get-client --title "$title"; else ui get-rect --title "$title" --id "$1"; fi
    [ "$rc" -eq 0 ] && [ -n "$out" ] && break
    echo "rect_of $1: the driver ended with $rc and '$out' (try $tries)" >&2
    [ $tries -lt 3 ] || break
    tries=$((tries + 1))
    sleep 0.5
  done
  printf '%s' "$out"
}

# near A B: A and B differ by at most 2 pixels.
near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }

# The rectangles of STARTDLG and its controls, English and scaled.
dialog_rects() {
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return 1; }
  for id in 0 1 2 101 102 103 104 105; do printf '%s %s\n' "$id" "$(rect_of $id)"; done >"$1"
  ui_expect 0 click --title "$title" --id 2
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 255
}

# 120*110 makes the dialog's client area and every control 20% wider and
# 10% taller, at positions scaled alike, compared with an entry without '*',
# which changes nothing.
case_scaled() {
  new_case scaled
  echo data >"$case/payload/a.txt"
  # Without '*' the entry leaves the dialog at its template size.
  { marker; printf '3478d231="150"\r\n'; } >"$case/plain.cat"
  installer_with "$case/plain.cat" || return
  dialog_rects "$case/english" || return
  { marker; printf '3478d231="120*110"\r\n'; } >"$case/scale.cat"
  installer_with "$case/scale.cat" || return
  dialog_rects "$case/scaled" || return
  while read -r id x y w h; do
    [ -n "$x" ] && { [ "$id" = 0 ] || [ -n "$h" ]; } ||
      { fail "window $id has no rectangle in the English dialog"; continue; }
    set -- $(grep "^$id " "$case/scaled")
    shift
    if [ "$id" = 0 ]; then
      want="$((x * 120 / 100)) $((y * 110 / 100))"
    else
      sx=$((x * 120 / 100)) sy=$((y * 110 / 100))
      case $id in
        101) want="$sx $sy $(((w + 1) * 120 / 100)) $h" ;;   # a combo box's closed height follows its font
        105) want="$sx $sy $w $h" ;;                         # the picture takes its bitmap's size
        *) want="$sx $sy $(((w + 1) * 120 / 100)) $(((h + 1) * 110 / 100))" ;;
      esac
    fi
    got="$*"
    for v in $want; do
      [ $# -gt 0 ] || { fail "window $id has no rectangle in the scaled dialog: '$got'"; break; }
      near "$1" "$v" || { fail "window $id is at '$got', expected about '$want' (English: '$x $y $w $h')"; break; }
      shift
    done
  done <"$case/english"
}

# "LTR" translated to "RTL": the dialog and its controls are mirrored, so
# Cancel stands left of Install.
case_rtl() {
  new_case rtl
  echo data >"$case/payload/a.txt"
  { marker; printf '50a17ae8="RTL"\r\n'; } >"$case/rtl.cat"
  installer_with "$case/rtl.cat" || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return; }
  for id in "" 1 103; do
    ui get-style --title "$title" ${id:+--id $id}
    ex=$(printf '%s' "$out" | cut -d' ' -f2)
    [ $((ex & 0x00400000)) -ne 0 ] || fail "window ${id:-dialog} is not mirrored: styles '$out'"
  done
  install_x=$(rect_of 1 | cut -d' ' -f1)
  cancel_x=$(rect_of 2 | cut -d' ' -f1)
  [ "$cancel_x" -lt "$install_x" ] || fail "Cancel at x $cancel_x is not left of Install at x $install_x"
  ui_expect 0 click --title "$title" --id 2
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 255
}

# The kit: the template lists the module's texts under their keys; filled
# by a script and embedded, it translates the dialog. zorpack refuses a
# catalogue that the module would not find.
case_kit() {
  new_case kit
  echo data >"$case/payload/a.txt"
  "$zorpack" --catalogue-template "$case/template.cat" --sfx "$module" || { fail "no template"; return; }
  for line in '077e53df="Install"' '009537bf="Not enough memory"' '3478d231="100*100"' '50a17ae8="LTR"' \
    '# STARTDLG caption: "Tarvolt self-extracting archive"'; do
    tr -d '\r' <"$case/template.cat" | grep -qxF "$line" || fail "the template lacks '$line'"
  done
  for dialog in STARTDLG LICENSEDLG GETPASSWORD1 ASKNEXTVOL REPLACEFILEDLG RENAMEDLG; do
    grep -q "^# $dialog size" "$case/template.cat" || fail "the template has no size entry for $dialog"
  done
  # The translator's work, done by a script: entries rewritten by their
  # English text, everything else left as it is.
  sed -e 's/^\([0-9a-f]\{8\}\)="Tarvolt self-extracting archive"/\1="Archiv zum Selbstentpacken"/' \
    -e 's/^\([0-9a-f]\{8\}\)="Install"/\1="Installieren"/' \
    -e 's/^\([0-9a-f]\{8\}\)="Bro&wse..."/\1="\&Durchsuchen..."/' \
    -e 's/^\([0-9a-f]\{8\}\)="100\*100"/\1="110*100"/' "$case/template.cat" >"$case/filled.cat"
  installer_with "$case/filled.cat" || return
  start_module "-d$(winpath "$case/out")"
  ui_expect 0 wait --title "Archiv zum Selbstentpacken" --timeout 30000 || { finish_module 0; return; }
  ui list --title "Archiv zum Selbstentpacken"
  for line in "1	Button	visible	Installieren" "102	Button	visible	&Durchsuchen..." "2	Button	visible	Cancel"; do
    printf '%s\n' "$out" | grep -qxF "$line" || fail "the filled template did not give '$line': $out"
  done
  ui_expect 0 click --title "Archiv zum Selbstentpacken" --id 1
  ui_expect 0 wait-gone --title "Archiv zum Selbstentpacken" --timeout 20000
  finish_module 0
  same_tree "$case/payload" "$case/out"

  # Refused: too large, placed too late, no marker line.
  { marker; head -c 70000 /dev/zero | tr '\0' ';'; } >"$case/large.cat"
  cp "$module" "$case/padded.exe"
  head -c $((523265 - $(wc -c <"$module"))) /dev/zero >>"$case/padded.exe"
  printf '077e53df="Installieren"\r\n' >"$case/nomarker.cat"
  for refused in "large.cat|$module|reads only the first 65536" "filled.cat|$case/padded.exe|only up to byte 523264" \
    "nomarker.cat|$module|marker line"; do
    cat_file=${refused%%|*}
    rest=${refused#*|}
    base=${rest%%|*}
    why=${rest#*|}
    if "$zorpack" -m store --catalogue "$case/$cat_file" --sfx "$base" "$case/refused.exe" "$case/payload" 2>"$case/err"; then
      fail "zorpack took $cat_file with $(basename "$base")"
    else
      grep -qF "$why" "$case/err" || fail "zorpack refused $cat_file for another reason: $(cat "$case/err")"
    fi
  done
}

run_cases "$@"
