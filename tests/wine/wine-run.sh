#!/bin/sh
# Runs a Windows program under Wine in the build tree's own prefix.
set -eu
: "${WINEPREFIX:=$(pwd)/wineprefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mshtml=;winemenubuilder.exe="
exec wine "$@"
