#!/usr/bin/env bash
# Opens the window program (64-bit build) under Wine with a Russian locale.
# With no X display it starts a private Xvfb, says so, saves a screenshot of the screen
# and closes the program again.
#   scripts/run-window.sh [path/to/PakTool.exe]   (default build/win64/PakTool.exe)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/win64/PakTool.exe}"
if [ ! -f "$program" ]; then
  echo "run-window: $program not found (build it with: make win64)" >&2
  exit 1
fi
build="$(cd "$(dirname "$program")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
# One X resource keeps Xlib from rereading its defaults files on every query Wine makes.
export XENVIRONMENT="$build/x-resources"
printf 'Xft.dpi: 96\n' > "$XENVIRONMENT"

if [ -n "${DISPLAY:-}" ]; then
  exec "$here/scripts/wine-run.sh" "$program"
fi

screenshot="$build/screenshots/run-window.png"
echo "run-window: no X display; running on a private Xvfb, screenshot in $screenshot"
# Wine's desktop process keeps the X display it started with: let this prefix's programs
# end before the private X server comes and goes.
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
"$wineserver" -w 2>/dev/null || true
# With no window manager Wine draws the caption itself.
"$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\AppDefaults\PakTool.exe\X11 Driver' \
  /v Managed /d N /f >/dev/null 2>&1 || true
mkdir -p "$(dirname "$screenshot")"
# The program runs in its own process group, so closing it ends exactly what it started.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  setsid "$1" "$2" & group=$!
  for _ in $(seq 60); do
    sleep 1
    xwininfo -root -tree 2>/dev/null | grep -q "PAK Vantrel" && break
  done
  sleep 2
  import -window root "$3"
  kill -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
  "$4" -w 2>/dev/null || true
' run-window "$here/scripts/wine-run.sh" "$program" "$screenshot" "$wineserver"
echo "run-window: saved $screenshot"
