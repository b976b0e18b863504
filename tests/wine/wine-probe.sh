#!/bin/sh
# Which Wine can run here, for one Windows architecture:
#   wine-probe.sh win32|win64
# Prints the loader's path and exits 0 when its programs can start; otherwise
# prints why not and exits 1.
#
# The check is direct: the architecture's own loader is started. The loader of
# 32-bit Wine is itself a 32-bit Linux program, so it starts exactly when this
# machine can run 32-bit programs at all (some kernels have 32-bit emulation
# switched off, and then it fails with "Exec format error"). The plain "wine"
# command is no guide: it picks the 32-bit loader whenever it is installed,
# whether or not it can run.
#
# Sourced (ZOR_WINE_PROBE_LIB=1), it only defines the functions below.

# wine_loader ARCH: the loader's path (ZOR_WINE_LOADER overrides it).
wine_loader() {
  if [ -n "${ZOR_WINE_LOADER:-}" ]; then
    echo "$ZOR_WINE_LOADER"
    return 0
  fi
  case "$1" in
    win32) name=wine package=wine32 ;;
    win64) name=wine64 package=wine64 ;;
    *) return 1 ;;
  esac
  for f in /usr/lib/wine/$name /opt/wine-stable/bin/$name; do
    [ -x "$f" ] && { echo "$f"; return 0; }
  done
  f=$(dpkg -L "$package" 2>/dev/null | grep "/$name\$" | head -n 1)
  [ -n "$f" ] && [ -x "$f" ] && { echo "$f"; return 0; }
  return 1
}

# wine_server ARCH LOADER: the wineserver that belongs to that loader.
wine_server() {
  dir=$(dirname "$2")
  case "$1" in
    win32) bits=32 ;;
    *) bits=64 ;;
  esac
  for f in "$dir/wineserver$bits" "$dir/wineserver"; do
    [ -x "$f" ] && { echo "$f"; return 0; }
  done
  command -v wineserver
}

# wine_probe ARCH: prints the loader, or the reason it cannot run.
wine_probe() {
  case "$1" in
    win32) what="32-bit" package="wine32:i386" ;;
    win64) what="64-bit" package="wine64" ;;
    *) echo "unknown Wine architecture '$1' (win32 or win64)"; return 1 ;;
  esac
  loader=$(wine_loader "$1") || {
    echo "no $what Wine loader is installed (package $package; run scripts/install-deps.sh)"
    return 1
  }
  if ! out=$("$loader" --version 2>&1 </dev/null); then
    case "$out" in
      *"Exec format error"* | *"cannot execute"*)
        echo "the $what Wine loader $loader cannot start: this machine cannot run $what programs (Exec format error)" ;;
      *)
        echo "the $what Wine loader $loader fails: $(printf '%s' "$out" | tail -n 1)" ;;
    esac
    return 1
  fi
  echo "$loader"
}

if [ -z "${ZOR_WINE_PROBE_LIB:-}" ]; then
  [ $# -eq 1 ] || { echo "usage: wine-probe.sh win32|win64" >&2; exit 2; }
  wine_probe "$1"
fi
