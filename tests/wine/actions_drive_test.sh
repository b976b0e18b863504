#!/bin/sh
# The Delete command at a drive root: maps a free drive letter of the Wine
# prefix to a scratch folder and runs the shell unit test that needs one.
#   actions_drive_test.sh ZOR_SHELL_TESTS.exe
set -u
tests=$1
scratch=$(mktemp -d)
letter=
for l in q r s t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$l:" ] && [ ! -L "$WINEPREFIX/dosdevices/$l:" ]; then
    letter=$l
    break
  fi
done
if [ -z "$letter" ]; then
  echo "FAIL: no free drive letter in $WINEPREFIX/dosdevices" >&2
  rm -rf "$scratch"
  exit 1
fi
ln -s "$scratch" "$WINEPREFIX/dosdevices/$letter:"
ZOR_SCRATCH_DRIVE="$letter:" "$ZOR_WINE_RUN" "$tests" --gtest_filter='WindowsActions.WildcardDelete*' >"$scratch.out" 2>&1
rc=$?
rm -f "$WINEPREFIX/dosdevices/$letter:"
rm -rf "$scratch"
tr -d '\r' <"$scratch.out"
# A skipped or filtered-away test passes too: it must have run.
grep -q '^\[       OK \] WindowsActions.WildcardDelete' "$scratch.out" || rc=1
rm -f "$scratch.out"
exit $rc
