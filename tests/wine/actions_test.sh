#!/bin/sh
# The script's actions end to end: installers whose script starts programs,
# deletes files, makes shortcuts and remembers its destination, run under
# Wine and checked by what the probe program records, by the files and links
# they leave and by the registry.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh actions_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK PROBE.exe LINK_READER.exe CASE...
# CASE names a function below without its "case_" prefix.
set -u
[ $# -ge 6 ] || { echo "usage: actions_test.sh UIDRIVER.exe ZORSFX.exe ZORPACK PROBE.exe LINK_READER.exe CASE..." >&2; exit 2; }
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
driver=$1
module=$2
zorpack=$3
probe=$4
link_reader=$5
shift 5
title="Tarvolt self-extracting archive"
work="$(pwd)/actions.work"
. "$(dirname "$0")/case_lib.sh"

# new_case NAME: $case with a payload of one small file.
new_case() {
  start_case "$1" payload
  printf 'hello\r\n' >"$case/payload/a.txt"
  unset ZOR_PROBE_LOG ZOR_PROBE_STOP ZOR_PROBE_STAY ZOR_PROBE_WATCH
}

# script_installer TEXT [ZORPACK OPTIONS...]: $case/setup.exe with the script
# TEXT (lines separated by \n, written with CR LF) as its comment.
script_installer() {
  printf '%s\n' "$1" | sed 's/$/\r/' >"$case/script.txt"
  shift
  installer --comment "$case/script.txt" "$@"
}

# The probe records into $case/probe.log; with a stop file it stays until
# that file exists.
probe_log() {
  export ZOR_PROBE_LOG="$(winpath "$case/probe.log")"
}
probe_stays() {
  export ZOR_PROBE_STOP="$(winpath "$case/stop")"
}

# wait_log PATTERN: waits (at most 30 s) until the probe's log has a line
# matching PATTERN.
wait_log() {
  i=0
  while [ $i -lt 150 ]; do
    grep -q "$1" "$case/probe.log" 2>/dev/null && return 0
    sleep 0.2
    i=$((i + 1))
  done
  fail "the probe's log never showed '$1': $(cat "$case/probe.log" 2>/dev/null)"
  return 1
}

# log_has LINE: the probe's log holds exactly this line.
log_has() {
  tr -d '\r' <"$case/probe.log" 2>/dev/null | grep -qxF -- "$1" || fail "the probe's log lacks '$1': $(cat "$case/probe.log" 2>/dev/null)"
}

# Wine's folder for temporary files, as a host path.
wine_temp() {
  "$ZOR_WINE_RUN" cmd /c echo %TEMP% >"$case/temp" 2>/dev/null
  "$ZOR_WINE_RUN" winepath -u "$(tr -d '\r\n' <"$case/temp")" 2>/dev/null | tr -d '\r'
}

# reg ARGS...: Wine's reg command; its output (carriage returns dropped) in $out.
reg() {
  out=$("$ZOR_WINE_RUN" reg "$@" 2>/dev/null | tr -d '\r')
}

# The headline case: Setup=probe.exe /S in temporary mode. The probe gets /S
# and the module's variables; the dialog stays hidden until the probe ends;
# then the temporary folder is removed.
case_tempmode_setup() {
  new_case tempmode_setup
  cp "$probe" "$case/payload/probe.exe"
  script_installer 'TempMode
Setup=probe.exe /S' || return
  temp=$(wine_temp)
  [ -d "$temp" ] || { fail "Wine's temporary folder '$temp' does not exist"; return; }
  ls -d "$temp"/ZorSFX* >"$case/before" 2>/dev/null
  probe_log
  probe_stays
  export ZOR_PROBE_WATCH="$title"
  start_module
  wait_log '^start' || { : >"$case/stop"; finish_module 0; return; }
  ui wait-gone --title "$title" --timeout 5000
  [ "$rc" -eq 0 ] || fail "the dialog is visible while the setup program runs"
  ui wait --title "$title" --timeout 1500
  [ "$rc" -eq 4 ] || fail "the dialog came back while the setup program still ran"
  ls -d "$temp"/ZorSFX* >"$case/during" 2>/dev/null
  made=$(comm -13 "$case/before" "$case/during")
  [ -n "$made" ] && [ -f "$made/probe.exe" ] || fail "no temporary folder with the payload while the program runs: '$made'"
  : >"$case/stop"
  finish_module 0
  log_has "arg=/S"
  log_has "watch_visible=0"
  tr -d '\r' <"$case/probe.log" | grep -q "^cwd=.*\\\\$(basename "$made")\$" || fail "the program did not run in the temporary folder"
  tr -d '\r' <"$case/probe.log" | grep -q '^sfxcmd=.*setup\.exe' || fail "sfxcmd is not the module's command line"
  tr -d '\r' <"$case/probe.log" | grep -q '^sfxname=.*\\setup\.exe$' || fail "sfxname is not the module's file"
  [ -n "$made" ] && [ ! -e "$made" ] && return 0
  fail "the temporary folder '$made' is still there"
  rm -rf "$made"
}

# A folder named like a temporary folder that the run did not make survives
# when the licence is declined in temporary mode (the current folder is still
# the one the user started from).
case_tempmode_keeps_user_folder() {
  new_case tempmode_keeps_user_folder
  script_installer 'TempMode
License=Terms
{
Terms of use.
}' || return
  user="$case/ZorSFX-tools"
  mkdir -p "$user"
  printf 'mine\r\n' >"$user/mine.txt"
  mv "$case/setup.exe" "$user/setup.exe"
  : >"$case/stderr"
  (cd "$user" && ZOR_WINE_TIMEOUT=90 exec "$ZOR_WINE_RUN" ./setup.exe 2>"$case/stderr") &
  module_pid=$!
  if ui_expect 0 wait --title "Terms" --timeout 30000; then
    ui_expect 0 click --title "Terms" --id 2
  fi
  finish_module 255
  [ -f "$user/mine.txt" ] || fail "the user's folder $user was removed"
}

# Programs outside temporary mode: a quoted program whose path has spaces,
# -sp replacing its parameters, an information file installed through the
# verb "Install", a document handed to its program without waiting.
case_programs() {
  new_case programs
  mkdir -p "$case/payload/my tools"
  cp "$probe" "$case/payload/my tools/probe.exe"
  dest=$(winpath "$case/out")
  # Run twice into the same folder: the second run replaces the files.
  script_installer "Path=$dest
Overwrite=1
Setup=\"my tools\\probe.exe\" /a \"b c\"" || return
  probe_log
  start_module -s
  finish_module 0
  wait_log '^end' || return
  log_has "arg=/a"
  log_has "arg=b c"
  log_has "cwd=$dest"

  rm -f "$case/probe.log"
  start_module -s "-sp/x y"
  finish_module 0
  wait_log '^end' || return
  log_has "arg=/x"
  log_has "arg=y"
  tr -d '\r' <"$case/probe.log" | grep -q '^arg=/a' && fail "-sp did not replace the script's parameters"

  # Wine hands an information file's "Install" to setupapi's
  # InstallHinfSection (through rundll32), which installs its DefaultInstall
  # section: here one registry value.
  new_case programs-inf
  printf '[Version]\r\nSignature="$Windows NT$"\r\n\r\n[DefaultInstall]\r\nAddReg=ZorProbeReg\r\n\r\n[ZorProbeReg]\r\nHKCU,"Software\\ZorInfProbe",Installed,,"yes"\r\n' \
    >"$case/payload/probe.inf"
  script_installer "Path=$(winpath "$case/out")
Setup=probe.inf" || return
  reg delete 'HKCU\Software\ZorInfProbe' /f
  start_module -s
  finish_module 0
  i=0
  while [ $i -lt 50 ]; do
    reg query 'HKCU\Software\ZorInfProbe' /v Installed
    printf '%s\n' "$out" | grep -q 'Installed.*REG_SZ.*yes' && break
    sleep 0.2
    i=$((i + 1))
  done
  printf '%s\n' "$out" | grep -q 'Installed.*REG_SZ.*yes' || fail "the information file was not installed: '$out'"
  reg delete 'HKCU\Software\ZorInfProbe' /f

  # A document: its program starts and the module does not wait for it.
  new_case programs-document
  printf 'notes\r\n' >"$case/payload/notes.zorprobe"
  script_installer "Path=$(winpath "$case/out")
Setup=notes.zorprobe" || return
  reg add 'HKCR\.zorprobe' /ve /d zorprobefile /f
  reg add 'HKCR\zorprobefile\shell\open\command' /ve /d "\"$(winpath "$probe")\" \"%1\"" /f
  probe_log
  probe_stays
  start_module -s
  finish_module 0
  wait_log '^start'
  grep -q '^end' "$case/probe.log" && fail "the module waited for the document's program"
  log_has "arg=$(winpath "$case/out")\\notes.zorprobe"
  : >"$case/stop"
  wait_log '^end'
  reg delete 'HKCR\zorprobefile' /f
  reg delete 'HKCR\.zorprobe' /f
}

# What is not run: a Presetup that is missing from the destination, a Setup
# named without a folder that lies only beside the module (where the shell
# would find it), and a Setup after Cancel.
case_programs_not_run() {
  new_case programs_not_run
  cp "$probe" "$case/absent.exe"
  cp "$probe" "$case/planted.exe"
  script_installer "Path=$(winpath "$case/out")
Presetup=absent.exe
Setup=planted.exe" || return
  probe_log
  start_module -s
  finish_module 0
  [ -f "$case/out/a.txt" ] || fail "nothing was extracted"
  [ ! -e "$case/probe.log" ] || fail "a program beside the module ran: $(cat "$case/probe.log")"

  new_case programs_not_run
  long_payload "$case/payload/big.bin"
  cp "$probe" "$case/payload/probe.exe"
  script_installer "Path=$(winpath "$case/out")
Setup=probe.exe" -m ppm || return
  probe_log
  start_module
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return; }
  ui_expect 0 click --title "$title" --id 1
  i=0
  while [ $i -lt 200 ]; do
    ui get-pos --title "$title" --id 104
    [ "$rc" -eq 0 ] && [ "$out" -ge 1 ] && break
    i=$((i + 1))
  done
  ui_expect 0 click --title "$title" --id 2
  finish_module 255
  sleep 1
  [ ! -e "$case/probe.log" ] || fail "Setup ran after Cancel: $(cat "$case/probe.log")"
}

# Delete=*.tmp removes the matching files of the destination only, before
# the extraction.
case_delete() {
  new_case delete
  printf 'new\r\n' >"$case/payload/new.tmp"
  mkdir -p "$case/out/sub" "$case/out/old folder.tmp"
  for f in old.tmp keep.txt sub/x.tmp "old folder.tmp/inner.txt"; do printf 'x' >"$case/out/$f"; done
  chmod a-w "$case/out/old.tmp"
  script_installer "Path=$(winpath "$case/out")
Delete=*.tmp" || return
  start_module -s
  finish_module 0
  [ ! -e "$case/out/old.tmp" ] || fail "old.tmp (read-only) was not deleted"
  [ ! -e "$case/out/old folder.tmp" ] || fail "the matching folder was not deleted"
  for f in keep.txt sub/x.tmp new.tmp a.txt; do
    [ -f "$case/out/$f" ] || fail "$f is gone"
  done
}

# A program's file in use cannot be deleted: it is renamed to NAME.0.tmp and
# marked for deletion at the next restart.
case_delete_in_use() {
  new_case delete_in_use
  mkdir -p "$case/out"
  cp "$probe" "$case/out/busy.exe"
  script_installer "Path=$(winpath "$case/out")
Delete=busy.exe" || return
  session='HKLM\System\CurrentControlSet\Control\Session Manager'
  reg query "$session" /v PendingFileRenameOperations
  had_pending=$(printf '%s\n' "$out" | grep -c PendingFileRenameOperations)
  probe_log
  probe_stays
  "$ZOR_WINE_RUN" "$case/out/busy.exe" &
  busy_pid=$!
  wait_log '^start'
  start_module -s
  finish_module 0
  : >"$case/stop"
  wait "$busy_pid"
  reg query "$session" /v PendingFileRenameOperations
  pending=$out
  [ "$had_pending" -eq 0 ] && reg delete "$session" /v PendingFileRenameOperations /f
  [ ! -e "$case/out/busy.exe" ] || fail "busy.exe is still there"
  [ -f "$case/out/busy.exe.0.tmp" ] || fail "busy.exe was not renamed to busy.exe.0.tmp: $(ls "$case/out")"
  printf '%s\n' "$pending" | grep -q 'busy\.exe\.0\.tmp' || fail "busy.exe.0.tmp is not marked for deletion at restart: '$pending'"
}

# Delete=* with a drive root as destination stops at the first folder: a
# free drive letter of the prefix mapped to a scratch folder.
case_delete_drive_root() {
  new_case delete_drive_root
  letter=
  for l in q r s t u v w x y; do
    if [ ! -e "$WINEPREFIX/dosdevices/$l:" ] && [ ! -L "$WINEPREFIX/dosdevices/$l:" ]; then
      letter=$l
      break
    fi
  done
  [ -n "$letter" ] || { fail "no free drive letter"; return; }
  root="$case/root"
  mkdir -p "$root/folder/inner"
  printf 'x' >"$root/folder/inner/b.txt"
  for f in a.txt m.txt z.txt; do printf 'x' >"$root/$f"; done
  # a.txt is also in the payload: the extraction replaces whatever is left.
  ln -s "$root" "$WINEPREFIX/dosdevices/$letter:"
  script_installer "Path=${letter}:\\
Overwrite=1
Delete=*" || { rm -f "$WINEPREFIX/dosdevices/$letter:"; return; }
  start_module -s
  finish_module 0
  rm -f "$WINEPREFIX/dosdevices/$letter:"
  [ -f "$root/folder/inner/b.txt" ] || fail "Delete=* at the drive root removed a folder"
  cmp -s "$case/payload/a.txt" "$root/a.txt" || fail "the payload was not extracted to the drive root"
}

# Shortcuts in the user's folders, which point into the case while it runs
# (Wine may link the desktop to the real one), read back through IShellLink.
case_shortcuts() {
  new_case shortcuts
  printf 'MZ' >"$case/payload/tool.exe"
  folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
  reg query "$folders"
  printf '%s\n' "$out" >"$case/folders.before"
  for name in Desktop Programs; do
    mkdir -p "$case/user/$name"
    reg add "$folders" /v "$name" /t REG_EXPAND_SZ /d "$(winpath "$case/user/$name")" /f
  done
  dest=$(winpath "$case/out")
  script_installer "Path=$dest
Shortcut=D,\"C:\\Program Files\\Tool\\tool.exe\",,Tool,My Tool
Shortcut=P,tool.exe -x,Tools" || return
  mkdir -p "$case/home"
  real_home=$HOME
  export HOME="$case/home"
  start_module -s
  finish_module 0
  export HOME="$real_home"
  # Put the user's folders back as they were.
  for name in Desktop Programs; do
    old=$(grep "^ *$name  *REG_" "$case/folders.before" | sed 's/^ *[^ ]*  *[^ ]*  *//')
    if [ -n "$old" ]; then
      reg add "$folders" /v "$name" /t REG_EXPAND_SZ /d "$old" /f
    else
      reg delete "$folders" /v "$name" /f
    fi
  done
  link="$case/user/Desktop/My Tool.lnk"
  if [ -f "$link" ]; then
    "$ZOR_WINE_RUN" "$link_reader" "$(winpath "$link")" | tr -d '\r' >"$case/link.txt"
    for line in 'target=C:\Program Files\Tool\tool.exe' 'description=Tool' 'workdir=C:\Program Files\Tool' 'arguments='; do
      grep -qxF -- "$line" "$case/link.txt" || fail "My Tool.lnk lacks '$line': $(cat "$case/link.txt")"
    done
  else
    fail "no My Tool.lnk on the desktop: $(ls -R "$case/user")"
  fi
  link="$case/user/Programs/Tools/tool.exe -x.lnk"
  if [ -f "$link" ]; then
    "$ZOR_WINE_RUN" "$link_reader" "$(winpath "$link")" | tr -d '\r' >"$case/link.txt"
    for line in "target=$dest\\tool.exe" 'arguments=-x' "workdir=$dest"; do
      grep -qixF -- "$line" "$case/link.txt" || fail "tool.exe -x.lnk lacks '$line': $(cat "$case/link.txt")"
    done
  else
    fail "no 'tool.exe -x.lnk' in Programs\\Tools: $(ls -R "$case/user")"
  fi
}

# SavePath: the destination chosen for Path=C:\Tools is stored under the
# value C%%Tools and offered the next time.
case_savepath() {
  new_case savepath
  key='HKCU\Software\Tarvolt SFX'
  reg delete "$key" /f
  script_installer 'Path=C:\Tools
SavePath' || return
  chosen=$(winpath "$case/chosen")
  start_module
  ui_expect 0 wait --title "$title" --timeout 30000 || { finish_module 255; return; }
  ui get-text --title "$title" --id 101
  [ "$out" = 'C:\Tools' ] || fail "the first run offers '$out'"
  ui_expect 0 set-text --title "$title" --id 101 --text "$chosen"
  ui_expect 0 click --title "$title" --id 1
  ui_expect 0 wait-gone --title "$title" --timeout 20000
  finish_module 0
  [ -f "$case/chosen/a.txt" ] || fail "nothing was extracted into the chosen folder"
  reg query "$key" /v 'C%%Tools'
  printf '%s\n' "$out" | grep -qF "C%%Tools    REG_SZ    $chosen" || fail "the saved value is '$out'"
  start_module
  if ui_expect 0 wait --title "$title" --timeout 30000; then
    ui get-text --title "$title" --id 101
    [ "$out" = "$chosen" ] || fail "the second run offers '$out', expected '$chosen'"
    ui list-items --title "$title" --id 101
    [ "$out" = "$(printf 'C:\\Tools\n%s' "$chosen" | sed 's/\\/\\\\/g')" ] || fail "the list holds '$out'"
    ui_expect 0 click --title "$title" --id 2
  fi
  finish_module 255
  reg delete "$key" /f
}

run_cases "$@"
