#!/usr/bin/env bash
# Runs a Windows test program under Wine on a private X server (Xvfb), so the window tests
# need no desktop: run-with-display.sh program.exe [arguments...]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
program="$1"
folder="$(cd "$(dirname "$program")" && pwd)"

# Without any X resources Xlib reads its defaults files again on every query Wine makes;
# one resource keeps them cached (and pins the DPI the layout is measured in).
export XENVIRONMENT="$folder/x-resources"
printf 'Xft.dpi: 96\n' > "$XENVIRONMENT"

# The window tests get a prefix, and so a Wine server, of their own: the other suites share
# one server that stays up for the whole test run (wine-run.sh --start-server), and the
# desktop of the window tests' server must live on their own X server.
# The 32-bit programs (PAK_WINE_ARCH=win32) have prefixes of their own, as in wine-run.sh.
suffix=
[ "${PAK_WINE_ARCH:-win64}" = win32 ] && suffix=32
export WINEPREFIX="${PAK_UI_WINEPREFIX:-${WINEPREFIX:-$here/build/wineprefix$suffix}-ui}"

# No window manager runs on Xvfb: Wine then draws the captions itself, and closing a window
# does not wait for a manager that never answers. Only these two programs are affected.
for exe in "$(basename "$program")" PakTool.exe; do
  "$here/scripts/wine-run.sh" reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe\\X11 Driver" \
    /v Managed /d N /f >/dev/null 2>&1 || true
done

# Wine's desktop process keeps the X display it started with: the programs of this prefix
# must be gone before a new X server takes over, and must end before their server does.
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
"$wineserver" -w 2>/dev/null || true
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  status=0
  "$1" "${@:3}" || status=$?
  "$2" -w 2>/dev/null || true
  exit "$status"
' run-with-display "$here/scripts/wine-run.sh" "$wineserver" "$@"
