#!/usr/bin/env bash
# `make bench`: times pak's packing and unpacking against zip, unzip and tar | pigz on a
# game's data tree, prints medians, ratios, peak memory and the goals, and writes the
# results table into README.md. A measurement, not a test: a missed goal still exits 0.
#
# Settings (environment):
#   BENCH_RUNS=N      counted runs of every command (default 5), after one warm-up round
#   BENCH_DATA=DIR    the tree to pack (default: Debian's supertux-data)
#   BENCH_PAK=PATH    time this pak instead of building build/native/pak
#   BENCH_README=0    print only; leave README.md alone
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --bench

pak=${BENCH_PAK:-}
if [ -z "$pak" ]; then
  make --no-print-directory cli CMAKE_FLAGS=-DCMAKE_BUILD_TYPE=Release
  pak=build/native/pak
fi

readme_args=(--readme README.md)
if [ "${BENCH_README:-1}" = 0 ]; then readme_args=(); fi

exec python3 scripts/bench_run.py \
  --pak "$pak" \
  --data "${BENCH_DATA:-/usr/share/games/supertux2}" \
  --runs "${BENCH_RUNS:-5}" \
  --scratch build/bench \
  "${readme_args[@]}"
