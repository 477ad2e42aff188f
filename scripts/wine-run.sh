#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix and code page 1251: a 64-bit one,
# or with PAK_WINE_ARCH=win32 a 32-bit one in a 32-bit prefix of its own (wine32-run.sh).
# Used as CMake's cross-compiling emulator, so ctest runs the Windows tests through it.
#
#   wine-run.sh program.exe [arguments...]   runs the program
#   wine-run.sh --start-server                creates the prefix if need be, starts one
#                                             Wine server that stays up, and makes the
#                                             session's first use (ctest's setup)
#   wine-run.sh --stop-server                 ends that server (ctest's cleanup)
#
# Environment: WINEPREFIX (default build/wineprefix, or build/wineprefix32 for win32;
# created on first use), PAK_WINE_ARCH (win64, the default, or win32),
# PAK_WINE_TIMEOUT (seconds the program may run, default 900; 124 on expiry),
# PAK_WINE_BOOT_TIMEOUT (seconds for creating the prefix, default 600).
# Programs that open windows need an X display (`make test-windows` starts Xvfb when there
# is none).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
arch="${PAK_WINE_ARCH:-win64}"
case "$arch" in
  win64) loader=/usr/lib/wine/wine64; loader_command=wine64; prefix_suffix= ;;
  win32) loader=/usr/lib/wine/wine; loader_command=wine; prefix_suffix=32 ;;
  *) echo "wine-run: PAK_WINE_ARCH must be win64 or win32, not '$arch'" >&2; exit 2 ;;
esac
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix$prefix_suffix}"
export WINEARCH="$arch"
export WINEDEBUG="${WINEDEBUG:--all}"
# The ANSI code page follows the Unix locale: ru_RU gives 1251, as on a Russian Windows.
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
# No Mono or Gecko download prompts while the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
run_timeout="${PAK_WINE_TIMEOUT:-900}"
boot_timeout="${PAK_WINE_BOOT_TIMEOUT:-600}"

# The loader of the prefix's kind: a 32-bit prefix needs the 32-bit loader (wine32:i386).
wine="$loader"
[ -x "$wine" ] || wine="$(command -v "$loader_command" || command -v wine)"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

if [ "$#" -eq 0 ]; then
  echo "usage: $0 program.exe [arguments...] | --start-server | --stop-server" >&2
  exit 2
fi

# Creates the prefix once. The lock makes parallel first runs wait for one creation; the
# marker is written only after wineboot finished, so an interrupted creation is redone.
ensure_prefix() {
  local marker="$WINEPREFIX/.pak-prefix-ready"
  [ -f "$marker" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$marker" ]; then
    echo "wine-run: creating the Wine prefix $WINEPREFIX" >&2
    local started=$SECONDS
    # A first boot that fails at once (seen now and then on a loaded machine) is tried once
    # more on a clean folder; what wineboot said is kept beside the prefix.
    local log="$WINEPREFIX.boot.log" try
    for try in 1 2; do
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      if timeout -k 10 "$boot_timeout" "$wine" wineboot -i >"$log" 2>&1; then
        break
      fi
      "$wineserver" -k 2>/dev/null || true
      if [ "$try" = 2 ]; then
        echo "wine-run: wineboot failed or timed out for $WINEPREFIX; it said:" >&2
        tail -n 20 "$log" >&2
        exit 125
      fi
      echo "wine-run: wineboot failed for $WINEPREFIX; trying once more" >&2
      sleep 2
    done
    # The registry reaches the disk only when the server ends.
    timeout -k 10 "$boot_timeout" "$wineserver" -w || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-run: the Wine prefix $WINEPREFIX was not created" >&2
      exit 125
    fi
    touch "$marker"
    echo "wine-run: prefix ready after $((SECONDS - started)) s" >&2
  fi
  flock -u 9
  exec 9>&-
}

# One server for a whole test run. Debian's wineserver wrapper starts every server with -p0,
# so a server ends the moment its last program does: a test run went through many server
# lives (after wineboot, at every gap between one suite's programs, whenever the suites
# running in parallel all had one), and a suite's program could start while a server
# was ending or the session's first programs were still coming up. The setup test starts
# one server that stays up (-p) and gives the session its first use alone; every suite
# then runs against that server, and the cleanup test ends it.
start_server() {
  ensure_prefix
  # A server left by an earlier run would end on its own at some point of this one.
  if ! timeout -k 5 60 "$wineserver" -w 2>/dev/null; then
    "$wineserver" -k 2>/dev/null || true
    timeout -k 5 60 "$wineserver" -w 2>/dev/null || true
  fi
  # Neither the server nor the session's processes may keep ctest's output pipe open:
  # ctest waits for it to close before it counts the setup as done.
  "$wineserver" -p </dev/null >/dev/null 2>&1
  # The session's first use (services, devices, font cache) by one program alone.
  timeout -k 10 "$boot_timeout" "$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || {
    echo "wine-run: the first program of the Wine session failed in $WINEPREFIX" >&2
    exit 125
  }
}

stop_server() {
  "$wineserver" -k 2>/dev/null || true
  timeout -k 10 60 "$wineserver" -w 2>/dev/null || true
}

case "$1" in
  --start-server) start_server; exit 0 ;;
  --stop-server) stop_server; exit 0 ;;
esac

ensure_prefix
status=0
timeout -k 10 "$run_timeout" "$wine" "$@" || status=$?
if [ "$status" -eq 124 ]; then
  echo "wine-run: $1 ran longer than $run_timeout s and was stopped" >&2
fi
exit "$status"
