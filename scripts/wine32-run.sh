#!/usr/bin/env bash
# Runs a 32-bit Windows program as wine-run.sh runs a 64-bit one, in a 32-bit Wine prefix
# of its own (default build/wineprefix32). The 32-bit build's cross-compiling emulator.
export PAK_WINE_ARCH=win32
exec "$(dirname "$0")/wine-run.sh" "$@"
