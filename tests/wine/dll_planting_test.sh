#!/bin/sh
# DLL planting: installers run from download folders, where someone may have
# left a DLL named like a system one. The module must never load such a DLL.
# Runs inside wine-run.sh (script mode):
#   wine-run.sh dll_planting_test.sh OBJDUMP UIDRIVER.exe ZORSFX.exe ZORPACK PLANTED.dll LOAD_BY_NAME.exe
#
# A copy of PLANTED.dll (it writes "<name>.loaded" when loaded, see
# planted_dll.c) goes next to the installer under every name below, and Wine
# is told to prefer DLLs of those names found there over its own ("n,b"), as
# Windows does for any DLL that is not one of its protected system DLLs.
#
# Under Wine some of them are loaded before a program's first instruction:
# Wine's user32, gdi32 and shell32, which the module imports, pull in
# version, shlwapi, imm32 and others while the imports are resolved, and Wine
# has no list of protected system DLLs for that step (Windows takes these
# imports and their dependencies from the system folder only). The control
# program LOAD_BY_NAME.exe imports the same DLLs; the names it gets at start
# are listed and left out, since a planted DLL there breaks every program.
# Of all other names the module must load none, in a silent installation and
# with its dialog, folder browser and Cancel. The control also shows that the
# check can fail: loading DLLs by bare name picks the planted ones, and
# restricting the search to the system folder (what the module does) does not.
set -u
[ $# -eq 6 ] || {
  echo "usage: dll_planting_test.sh OBJDUMP UIDRIVER.exe ZORSFX.exe ZORPACK PLANTED.dll LOAD_BY_NAME.exe" >&2
  exit 2
}
[ -n "${ZOR_WINE_RUN:-}" ] || { echo "run me through wine-run.sh" >&2; exit 2; }
objdump=$1
driver=$2
module=$3
zorpack=$4
planted=$5
control=$6
run_expect="$(dirname "$0")/run_expect.sh"
title="Tarvolt self-extracting archive"
failures=0

# printf, not echo: Windows paths hold backslashes, which echo may expand.
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# What the module loads itself (rich edit, common controls, shell), what the
# system DLLs load on its behalf for a dialog with a rich edit, a progress bar
# and a folder browser (themes, composition, text layout, input methods, ...),
# and what Wine loads while resolving the module's imports. Not planted:
# ntdll, kernel32, kernelbase and msvcrt, without which no program starts
# under Wine, and user32, gdi32 and shell32, the module's own imports (all
# of them system-protected on Windows).
names="riched32 riched20 comctl32 shlwapi uxtheme version dwmapi usp10 imm32 msimg32
  comdlg32 ole32 oleaut32 combase rpcrt4 shcore advapi32 sechost ucrtbase propsys
  cryptbase cryptsp userenv profapi winmm msctf oleacc netapi32 wtsapi32 setupapi
  apphelp secur32 sspicli dbghelp actxprxy windowscodecs urlmon wininet iertutil"

work="$(pwd)/dll_planting.work"
rm -rf "$work"
app="$work/download"
mkdir -p "$app" "$work/payload" "$work/dest" || exit 2
echo "planted" >"$work/payload/readme.txt"
"$zorpack" -m store --sfx "$module" "$app/setup.exe" "$work/payload" >/dev/null ||
  { echo "FAIL: zorpack could not build the installer" >&2; exit 1; }
cp "$control" "$app/load_by_name.exe" || exit 2

# The baseline is meaningful only while the control imports what the module does.
imports_of() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u; }
extra=$(imports_of "$module" | grep -vxF "$(imports_of "$control")")
[ -z "$extra" ] || fail "the module imports $(echo $extra), which load_by_name.c does not: add them there"

# Wine's own helper processes (desktop, services) start with the first
# program of a session and inherit its folder and environment: start them
# now, away from the planted DLLs.
(cd "$work" && "$ZOR_WINE_RUN" "$driver" list-windows >/dev/null)

# plant NAME...: the marker DLL under those names, preferred by Wine.
plant() {
  overrides=""
  for name in "$@"; do
    cp "$planted" "$app/$name.dll" || exit 2
    overrides="$overrides${overrides:+;}$name=n,b"
  done
  export ZOR_WINE_DLLOVERRIDES="$overrides"
}

# markers: the planted DLLs loaded since the last clear, "name: how" a line.
# A marker is named as the import asked for the DLL (ADVAPI32.dll); names are
# compared in lower case.
markers() {
  for f in "$app"/*.dll.loaded; do
    [ -e "$f" ] || continue
    name=$(basename "$f" .dll.loaded | tr 'A-Z' 'a-z')
    printf '%s: %s\n' "$name" "$(tr '\n' ' ' <"$f")"
  done
}
clear_markers() { rm -f "$app"/*.dll.loaded; }

echo "== control: what Wine loads from the program's folder while resolving the imports"
# A planted DLL that Wine loads at start breaks every program that imports
# user32, so those names are left out; without them, their own imports may
# come from the folder in turn: repeat until nothing new is loaded.
baseline=""
tested=$names
round=0
while :; do
  plant $tested
  clear_markers
  (cd "$app" && "$ZOR_WINE_RUN" ./load_by_name.exe) || fail "load_by_name.exe failed"
  markers | grep after && fail "the control loaded planted DLLs by itself"
  found=$(markers | sed 's/:.*//')
  rm -f "$app"/*.dll "$app"/*.dll.loaded
  [ -n "$found" ] || break
  baseline="$baseline $found"
  tested=$(printf '%s\n' $tested | grep -vxF "$found")
  round=$((round + 1))
  [ $round -lt 5 ] || { fail "the baseline does not settle: $baseline"; break; }
done
echo "not testable under Wine (taken at start, before any code of a program runs):" $baseline
plant $tested

echo "== control: a load by bare name picks the planted DLL"
bare="uxtheme dwmapi riched20 comctl32"
(cd "$app" && "$ZOR_WINE_RUN" ./load_by_name.exe uxtheme.dll dwmapi.dll riched20.dll comctl32.dll) ||
  fail "load_by_name.exe failed"
for name in $bare; do
  markers | grep -q "^$name: .*after" ||
    fail "a bare-name load of $name.dll did not pick the planted one: the test could not see a planted DLL"
done
clear_markers

echo "== control: restricted to the system folder, it loads none"
(cd "$app" && "$ZOR_WINE_RUN" ./load_by_name.exe --system-only uxtheme.dll dwmapi.dll riched20.dll comctl32.dll)
rc=$?
[ $rc -eq 0 ] || fail "load_by_name.exe --system-only ended with $rc (2: no SetDefaultDllDirectories)"
loaded=$(markers)
[ -z "$loaded" ] || fail "restricted loads still picked planted DLLs: $loaded"
clear_markers

# check_module WHAT: no planted DLL was loaded, at start or later.
check_module() {
  loaded=$(markers)
  [ -z "$loaded" ] || fail "$1 loaded planted DLLs:
$loaded"
  clear_markers
}

# Z:\... is Wine's name for a host path.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

echo "== the module, silent: the whole installation"
clear_markers
(cd "$app" && sh "$run_expect" "$driver" 60 0 ./setup.exe -s1 "-d$(winpath "$work/dest")") ||
  fail "the silent installation did not end with 0"
check_module "setup.exe -s1"

echo "== the module, shown: the dialog, the folder browser, Cancel"
(cd "$app" && ZOR_WINE_TIMEOUT=60 "$ZOR_WINE_RUN" ./setup.exe) &
pid=$!
if "$ZOR_WINE_RUN" "$driver" wait --title "$title" --timeout 30000 >/dev/null; then
  "$ZOR_WINE_RUN" "$driver" click --title "$title" --id 102 ||
    fail "could not press Browse"
  # The folder browser is a dialog of its own, in front of the installer.
  if "$ZOR_WINE_RUN" "$driver" wait --class "#32770" --title "Browse*" --timeout 15000 >/dev/null; then
    "$ZOR_WINE_RUN" "$driver" close --class "#32770" --title "Browse*"
    "$ZOR_WINE_RUN" "$driver" wait-gone --class "#32770" --title "Browse*" >/dev/null ||
      fail "the folder browser did not close"
  else
    fail "Browse showed no folder browser"
  fi
  "$ZOR_WINE_RUN" "$driver" click --title "$title" --id 2 || fail "could not press Cancel"
else
  fail "the installation dialog did not appear"
  kill "$pid" 2>/dev/null
fi
wait "$pid"
code=$?
[ $code -eq 255 ] || fail "Cancel ended the module with $code, expected 255"
check_module "setup.exe shown"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$work"
echo "all checks passed"
