#!/bin/sh
# Runs a Windows program under Wine for the tests. It is the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR, so CTest starts every test program through it;
# it also works by hand:
#
#   tests/wine/wine-run.sh build/x-win32/tests/zor_platform_tests.exe [args]
#   tests/wine/wine-run.sh tests/wine/uidriver_test.sh [args]
#
# A program ending in .sh is a test script: it runs with the Wine environment
# prepared, and starts Windows programs with "$ZOR_WINE_RUN" prog.exe (those
# nested runs share the script's prefix, display and time limit).
#
# What it sets up:
#  - the Wine architecture of the build tree (win32 or win64, written by CMake
#    to <build>/wine.conf; ZOR_WINE_ARCH overrides it), whose own loader
#    (wine or wine64) and wineserver are started directly, never through the
#    "wine" command, which picks the 32-bit loader whenever it is installed.
#    wine-probe.sh checks that the loader can start; when it cannot, the run
#    fails at once, naming the cause. The architecture run is recorded in
#    <build>/wine-arch.txt.
#  - WINEPREFIX <build>/wineprefix, created once with "wineboot -i" under a
#    lock (parallel first runs wait for one creation) and reused afterwards.
#    <build> is the CMake build tree found above the working directory or the
#    program (ZOR_BUILD_DIR overrides it; ZOR_WINEPREFIX overrides the prefix).
#  - no debug output (ZOR_WINE_DEBUG sets Wine's channels instead), no
#    browser or .NET runtime (their absence would make
#    Wine ask to download them; ZOR_WINE_DLLOVERRIDES adds overrides), no
#    desktop menu entries, and no crash dialog:
#    a crashing program ends at once with its crash report in its output.
#  - no web-browser control either: without its HTML engine Wine's control is
#    created but never yields a document, so every dialog that shows a text
#    would wait out the HTML view's 10-second limit. Without the control the
#    view falls back to plain text at once. ZOR_WINE_BROWSER_CONTROL=1 keeps
#    the control (the test of that limit).
#  - a fixed locale, C.UTF-8 (ZOR_WINE_LOCALE overrides it): Windows sees
#    en-US with the ANSI code page 1252 and the OEM code page 437 whatever the
#    developer's locale, and arguments reach the program intact as UTF-8.
#  - a display: the caller's DISPLAY, or else an Xvfb of its own. Runs that
#    overlap share one session (display and wineserver): the first one starts
#    it, the last one to finish stops the Xvfb and, when the session started
#    the wineserver, kills it (which also ends Wine's service processes, so no
#    daemon keeps CTest's output pipes open).
#  - a time limit, ZOR_WINE_TIMEOUT seconds (default 300): a hang is killed and
#    reported as exit code 124. Keep it below the CTest TIMEOUT so that the
#    session is still cleaned up.
#
# Exit code: the Windows program's own (modulo 256), 124 on a timeout, 125 when
# the harness itself failed. A crash ends with the low byte of the exception
# code (an access violation as 5) and prints "wine: Unhandled ..." on stderr;
# run_expect.sh tells the two apart.
set -u

say() { echo "wine-run: $*" >&2; }
die() { say "$*"; exit 125; }

[ $# -ge 1 ] || die "usage: wine-run.sh PROGRAM.exe|SCRIPT.sh [ARGS...]"
self_dir=$(cd "$(dirname "$0")" && pwd)
self="$self_dir/$(basename "$0")"
time_limit=${ZOR_WINE_TIMEOUT:-300}


# ZOR_WINE_DEBUG replaces the channel list, e.g. "-all,err+all" to see the
# errors Wine reports.
export WINEDEBUG="${ZOR_WINE_DEBUG:--all}"
# ZOR_WINE_DLLOVERRIDES adds entries for one run (the DLL planting test
# makes Wine prefer DLLs found next to the program).
browser_control="ieframe=;"
[ "${ZOR_WINE_BROWSER_CONTROL:-}" = 1 ] && browser_control=
export WINEDLLOVERRIDES="mscoree=;mshtml=;${browser_control}winemenubuilder.exe=${ZOR_WINE_DLLOVERRIDES:+;$ZOR_WINE_DLLOVERRIDES}"
export LC_ALL="${ZOR_WINE_LOCALE:-C.UTF-8}"

# Every loader starts without address randomization ("setarch -R"; the
# programs Wine starts inherit it). Linux places the loader's heap at a
# random address up to 1 GiB above the loader, and now and then (about once
# in a full run of the test suite) over the page that Wine maps at 0x7ffe0000
# for every Windows process. The program then ends with code 1 before it
# runs, saying nothing unless Wine's error channel is on ("failed to map the
# shared user data"). Without randomization the heap starts right after the
# loader, 47 MiB below that page. Found out once per session; nested runs
# take it from ZOR_WINE_LAYOUT.
if [ -z "${ZOR_WINE_SESSION:-}" ]; then
  ZOR_WINE_LAYOUT=
  setarch "$(uname -m)" -R true 2>/dev/null && ZOR_WINE_LAYOUT="setarch $(uname -m) -R"
  export ZOR_WINE_LAYOUT
fi
layout=${ZOR_WINE_LAYOUT:-}

# Inside a test script (or another run): the session is already prepared,
# WINELOADER names the loader.
if [ -n "${ZOR_WINE_SESSION:-}" ]; then
  case "$1" in
    *.sh) exec timeout -k 10 "$time_limit" sh "$@" ;;
    *) exec timeout -k 10 "$time_limit" $layout "$WINELOADER" "$@" ;;
  esac
fi

command -v flock >/dev/null 2>&1 || die "flock not found"

# The directory holding CMakeCache.txt at or above $1.
find_build_dir() {
  d=$1
  while [ -n "$d" ] && [ "$d" != / ]; do
    if [ -f "$d/CMakeCache.txt" ]; then
      echo "$d"
      return 0
    fi
    d=$(dirname "$d")
  done
  return 1
}

build=${ZOR_BUILD_DIR:-}
if [ -z "$build" ]; then
  build=$(find_build_dir "$(pwd)") ||
    build=$(find_build_dir "$(cd "$(dirname "$1")" 2>/dev/null && pwd)") ||
    die "no build tree (CMakeCache.txt) above $(pwd) or $1; set ZOR_BUILD_DIR"
fi
WINEPREFIX=${ZOR_WINEPREFIX:-$build/wineprefix}
export WINEPREFIX

# The architecture, its loader and its server.
arch=${ZOR_WINE_ARCH:-$(sed -n 's/^arch=//p' "$build/wine.conf" 2>/dev/null)}
arch=${arch:-win32}
ZOR_WINE_PROBE_LIB=1 . "$self_dir/wine-probe.sh"
WINELOADER=$(wine_probe "$arch") || die "cannot run $arch programs: $WINELOADER"
WINESERVER=$(wine_server "$arch" "$WINELOADER") || die "no wineserver for $WINELOADER"
export WINEARCH="$arch" WINELOADER WINESERVER
case "$arch" in
  win32) record="x86 (PE32) under 32-bit Wine" ;;
  *) record="x86-64 (PE32+) under 64-bit Wine" ;;
esac
record="$record: $WINELOADER, prefix $WINEPREFIX"
[ "$(cat "$build/wine-arch.txt" 2>/dev/null)" = "$record" ] ||
  echo "$record" >"$build/wine-arch.txt"
state="$build/wine-session"

# A process counts as alive unless it is gone or a zombie nobody has reaped.
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
}

live_users() {
  n=0
  for f in "$state"/users/*; do
    [ -e "$f" ] || continue
    if alive "${f##*/}"; then
      n=$((n + 1))
    else
      rm -f "$f"
    fi
  done
  echo "$n"
}

wineserver_running() {
  # "wineserver -w" returns at once when no server runs for this prefix.
  timeout 0.5 "$WINESERVER" -w >/dev/null 2>&1 7>&- 8>&-
  [ $? -eq 124 ]
}

stop_xvfb() {
  [ -f "$state/xvfb.pid" ] || return 0
  pid=$(cat "$state/xvfb.pid")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  i=0
  while alive "$pid" && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  alive "$pid" && kill -9 "$pid" 2>/dev/null
  return 0
}

# Ends a session nobody uses any more: its wineserver (when the session
# started it) before its display, so that no Wine process outlives its X server.
end_session() {
  if [ "$(cat "$state/own-server" 2>/dev/null)" = yes ]; then
    "$WINESERVER" -k >/dev/null 2>&1 7>&- 8>&-
    timeout 20 "$WINESERVER" -w >/dev/null 2>&1 7>&- 8>&-
  fi
  stop_xvfb
  rm -rf "$state"
}

start_xvfb() {
  command -v Xvfb >/dev/null 2>&1 || die "Xvfb not found (run scripts/install-deps.sh)"
  : >"$state/displayfd"
  # Xvfb picks a free display number itself and writes it once it accepts
  # connections. Started from a subshell so that it is not a child of this
  # script: killing this run (CTest kills a test's process tree) must not take
  # the display away from the other runs that share it.
  (
    sh -c 'echo $$ >"$1"; exec Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$2"' \
      sh "$state/xvfb.pid" "$state/displayfd" </dev/null >"$state/xvfb.log" 2>&1 7>&- 8>&- &
  )
  i=0
  while [ ! -s "$state/displayfd" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then
      cat "$state/xvfb.log" >&2
      stop_xvfb
      die "Xvfb did not start"
    fi
    sleep 0.1
  done
  echo ":$(cat "$state/displayfd")" >"$state/display"
}

enter_session() {
  exec 8>"$build/wine-session.lock"
  flock -w 120 8 || die "timed out waiting for $build/wine-session.lock"
  mkdir -p "$state/users"
  if [ "$(live_users)" -eq 0 ]; then
    # Nobody uses what is there: left behind by a killed run, or nothing.
    end_session
    mkdir -p "$state/users"
    if [ -n "${DISPLAY:-}" ]; then
      echo "$DISPLAY" >"$state/display"
    else
      start_xvfb
    fi
    if wineserver_running; then
      echo no >"$state/own-server"
    else
      echo yes >"$state/own-server"
    fi
  fi
  : >"$state/users/$$"
  entered=1
  DISPLAY=$(cat "$state/display")
  export DISPLAY
  flock -u 8
}

leave_session() {
  [ -n "$entered" ] || return 0
  flock -w 120 8 || say "timed out waiting for the session lock; cleaning up anyway"
  rm -f "$state/users/$$"
  if [ "$(live_users)" -eq 0 ]; then
    end_session
  fi
  flock -u 8
}

# Settings every test run relies on, applied to a new prefix and again when
# this list changes (the marker holds its version):
#  - a crashing program must end, not wait behind Wine's crash dialog; the
#    crash report goes to the program's output instead.
prefix_version=2
configure_prefix() {
  $layout "$WINELOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >>"$log" 2>&1 7>&- 8>&- || return 1
}

# Creates the prefix once. The marker is written last, so a creation that was
# interrupted is detected and redone by the next run.
ensure_prefix() {
  marker="$WINEPREFIX/.zor-ready"
  [ "$(cat "$marker" 2>/dev/null)" = "$prefix_version" ] && return 0
  exec 7>"$WINEPREFIX.lock"
  flock -w 300 7 || die "timed out waiting for $WINEPREFIX.lock"
  log="$build/wineprefix-create.log"
  if [ ! -f "$marker" ]; then
    say "creating the Wine prefix $WINEPREFIX (once)"
    rm -rf "$WINEPREFIX"
    if ! timeout 240 $layout "$WINELOADER" wineboot -i </dev/null >"$log" 2>&1 7>&- 8>&-; then
      cat "$log" >&2
      die "wineboot -i failed"
    fi
  fi
  if [ "$(cat "$marker" 2>/dev/null)" != "$prefix_version" ]; then
    configure_prefix || { cat "$log" >&2; die "configuring the prefix failed"; }
    # Let the server write the registry before the prefix counts as ready.
    timeout 60 "$WINESERVER" -w >/dev/null 2>&1 7>&- 8>&-
    echo "$prefix_version" >"$marker"
  fi
  flock -u 7
  exec 7>&-
}

entered=
child=
on_signal() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child"
  exit "$1"
}
trap 'leave_session' EXIT
trap 'on_signal 129' HUP
trap 'on_signal 130' INT
trap 'on_signal 143' TERM

enter_session
ensure_prefix

export ZOR_WINE_SESSION=1 ZOR_WINE_RUN="$self" ZOR_BUILD_DIR="$build"
# Run in the background and wait, so that a signal to this script is handled
# at once; a background command would read /dev/null, so pass stdin on.
# No child keeps the lock files open: a Wine process that outlives this run
# would otherwise hold a lock that this run took.
exec 6<&0
program=$1
case "$1" in
  *.sh) set -- sh "$@" ;;
  *) set -- $layout "$WINELOADER" "$@" ;;
esac
timeout -k 10 "$time_limit" "$@" <&6 6<&- 8>&- &
child=$!
wait "$child"
rc=$?
child=
[ $rc -eq 124 ] && say "$program did not finish within $time_limit s"
exit $rc
