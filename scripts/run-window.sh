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
# With no window manager Wine draws the caption itself.
"$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\AppDefaults\PakTool.exe\X11 Driver' \
  /v Managed /d N /f >/dev/null 2>&1 || true
# Wine's desktop process keeps the X display it started with: this prefix's programs must
# be gone before the private X server comes, and end before it goes.
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
"$wineserver" -w 2>/dev/null || true
mkdir -p "$(dirname "$screenshot")"
rm -f "$screenshot"
# The program runs in its own process group, so closing it ends exactly what it started.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  setsid "$1" "$2" & group=$!
  shown=0
  for _ in $(seq 180); do
    sleep 1
    if xwininfo -root -tree 2>/dev/null | grep -q "PAK Vantrel"; then shown=1; break; fi
  done
  if [ "$shown" = 1 ]; then
    sleep 2
    import -window root "$3"
  else
    echo "run-window: the window did not show within 180 s" >&2
  fi
  # wine-run.sh runs Wine under timeout, which makes a process group of its own.
  for child in $(pgrep -P "$group"); do kill -- "-$child" 2>/dev/null || true; done
  kill -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
  "$4" -w 2>/dev/null || true
' run-window "$here/scripts/wine-run.sh" "$program" "$screenshot" "$wineserver" || true
if [ -f "$screenshot" ]; then
  echo "run-window: saved $screenshot"
else
  exit 1
fi
