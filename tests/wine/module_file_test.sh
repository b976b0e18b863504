#!/bin/sh
# Checks the module file itself: zorsfx.exe (or zorsfx64.exe) is copied alone
# onto users' machines, so it must be a GUI program of its architecture (PE32
# i686, or PE32+ x86-64) that loads nothing but DLLs
# every Windows system has (a MinGW runtime DLL would be missing there), with
# the address-space randomisation and no-execute data that its link options
# ask for. Prints the file's size for the record.
#   module_file_test.sh OBJDUMP win32|win64 FILE.exe
set -u
[ $# -eq 3 ] || { echo "usage: module_file_test.sh OBJDUMP win32|win64 FILE.exe" >&2; exit 2; }
objdump=$1
arch=$2
file=$3
# Only DLLs that Windows takes from the system folder whatever lies next to
# the module (its protected system DLLs; comctl32 through the manifest's side-
# by-side assembly). Others, such as version or uxtheme, are loaded at run
# time by full path: imported, they would be looked up in the download folder.
allowed="kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 comctl32 comdlg32 shlwapi msvcrt ntdll"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ -f "$file" ] || { echo "FAIL: $file does not exist" >&2; exit 1; }
header=$("$objdump" -f "$file") || { echo "FAIL: $objdump cannot read $file" >&2; exit 1; }
details=$("$objdump" -p "$file") || { echo "FAIL: $objdump cannot read $file" >&2; exit 1; }

has() { printf '%s\n' "$1" | grep -qE "$2"; }

case "$arch" in
  win32)
    has "$header" 'file format pei-i386$' || fail "not a PE file for i386"
    has "$header" '^architecture: i386,' || fail "machine is not i386"
    has "$details" '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' || fail "optional header is not PE32"
    ;;
  win64)
    has "$header" 'file format pei-x86-64$' || fail "not a PE file for x86-64"
    has "$header" '^architecture: i386:x86-64,' || fail "machine is not x86-64"
    has "$details" '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' || fail "optional header is not PE32+"
    # A 64-bit image can be placed anywhere in the large address space.
    has "$details" '^[[:space:]]+HIGH_ENTROPY_VA$' || fail "HIGH_ENTROPY_VA is not set"
    ;;
  *) echo "unknown architecture '$arch' (win32 or win64)" >&2; exit 2 ;;
esac
has "$details" '^Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)' || fail "subsystem is not Windows GUI"
has "$details" '^[[:space:]]+DYNAMIC_BASE$' || fail "DYNAMIC_BASE is not set"
has "$details" '^[[:space:]]+NX_COMPAT$' || fail "NX_COMPAT is not set"
# Randomisation needs the relocations; a stripped .reloc makes DYNAMIC_BASE void.
has "$details" '^Entry 5 ([0-9a-f]{8}|[0-9a-f]{16}) 0*[1-9a-f][0-9a-f]* Base Relocation' ||
  fail "no base relocations: the image cannot be moved"

imports=$(printf '%s\n' "$details" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no imported DLLs found (objdump output changed?)"
for dll in $imports; do
  ok=no
  for name in $allowed; do
    [ "$dll" = "$name.dll" ] && ok=yes
  done
  [ $ok = yes ] || fail "imports $dll, which is not a system DLL"
done

# The module finds its archive by searching its own file for the marker; a
# copy of the marker inside the image would be found first.
if python3 -c 'import sys; sys.exit(0 if b"Zor!\x1a\x07\x00" in open(sys.argv[1], "rb").read() else 1)' "$file"; then
  fail "the archive marker appears in the image itself"
fi

size=$(wc -c <"$file" | tr -d ' ')
echo "$(basename "$file"): $size bytes; imports:" $imports
# CTest records this in its results (Testing/*/Test.xml).
echo "<DartMeasurement name=\"module size\" type=\"numeric/integer\">$size</DartMeasurement>"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
