#!/usr/bin/env bash
# Builds and runs every test suite: native, then the 64-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
make --no-print-directory test-native
make --no-print-directory test-windows
