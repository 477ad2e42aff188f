#!/usr/bin/env bash
# `make bench`: times pak's packing and unpacking against zip, unzip and tar | pigz on a
# game's data tree (and its size at four levels against zip -9 and 7-Zip's best zip),
# against pigz on one big generated file and against tar on a tree of
# small files, and PakTool.exe's window against pak.exe under Wine on the game's tree,
# prints medians, ratios, peak memory and the goals, and writes the
# results table into README.md. A measurement, not a test: a missed goal still exits 0.
#
# Settings (environment):
#   BENCH_RUNS=N      counted runs of every command (default 5), after one warm-up round
#   BENCH_DATA=DIR    the tree to pack (default: Debian's supertux-data)
#   BENCH_PAK=PATH    time this pak instead of building build/native/pak
#   BENCH_README=0    print only; leave README.md alone
#   BENCH_PRIORITY=0  run at the ordinary priority (see below)
#   BENCH_CASES=LIST  which cases, comma-separated (default tree,copies,pinned,big,small,update,flush,levels,window): tree is the
#                     data tree above, big one generated file against pigz, small a generated tree
#                     of small files against tar cf / tar xf (generated once, kept in build/),
#                     window the data tree packed through PakTool.exe's window against pak.exe,
#                     the 64-bit build under Wine on a private Xvfb (built in build/win64) and,
#                     where the kernel runs 32-bit code, the 32-bit one beside it (build/win32),
#                     pak.exe against the native pak (time per MB, same bytes or not), and the
#                     big file packed once through the window while it is asked with WM_NULL
#                     (its worst answer time); update trees of the big file (or a level that
#                     compresses fast) and the data tree, and of the data tree alone, packed with
#                     --update after one small change and after none, against a full pack, at
#                     all cores and pinned to two CPUs; flush
#                     the data tree and the big file packed with the flush that makes a replaced
#                     archive last through a power cut and without it (PAK_BENCH_NO_SYNC=1, a
#                     switch of pak for this benchmark alone); levels the
#                     data tree at --level 1, 6, 9 and 12 against zip -9 and 7-Zip's 7zz -mx=9 with
#                     the same stored files (sizes and times); copies four copies of the data tree
#                     side by side (made once, kept in build/), pak against tar cf and tar | pigz -6; pinned the data
#                     tree on two CPUs (taskset), pak -j 2 against tar cf and tar | pigz -p 2
#   BENCH_BASELINE=PATH  another pak (an earlier build) that the pinned case also times; the
#                     goals then hold this one to it
#   BENCH_BIG_MIB=N   size of the generated big file (default 1024; the window case packs it too)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --bench
bash scripts/build-libdeflate-mingw.sh

pak=${BENCH_PAK:-}
if [ -z "$pak" ]; then
  make --no-print-directory cli CMAKE_FLAGS=-DCMAKE_BUILD_TYPE=Release
  pak=build/native/pak
fi

cases="${BENCH_CASES:-tree,copies,pinned,big,small,update,flush,levels,window}"
win32_args=()
# The window case needs the 64-bit Windows programs and the driver of the window.
if [[ ",$cases," == *,window,* ]]; then
  cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run.sh" >/dev/null
  cmake --build build/win64 -j "$(nproc)" --target pak PakTool window_bench
  # The 32-bit programs (the release) beside them, where the kernel runs 32-bit code.
  if why="$(bash scripts/kernel-runs-i386.sh)"; then
    cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine32-run.sh" >/dev/null
    cmake --build build/win32 -j "$(nproc)" --target pak PakTool window_bench
    win32_args=(--win32-build build/win32)
  else
    echo "bench: no 32-bit Windows rows: $why"
  fi
fi

readme_args=(--readme README.md)
if [ "${BENCH_README:-1}" = 0 ]; then readme_args=(); fi

run=(python3 scripts/bench_run.py
  --pak "$pak"
  --data "${BENCH_DATA:-/usr/share/games/supertux2}"
  --runs "${BENCH_RUNS:-5}"
  --scratch build/bench
  --cases "$cases"
  --win-build build/win64
  --big-mib "${BENCH_BIG_MIB:-1024}"
  ${BENCH_BASELINE:+--baseline "$BENCH_BASELINE"}
  "${win32_args[@]}"
  "${readme_args[@]}")

if [ "${BENCH_PRIORITY:-1}" = 0 ]; then
  exec "${run[@]}"
fi
# Other people's builds on a shared machine stretch every time, and the scheduler shares
# the CPUs out by session (autogroup) before it looks at threads, which starves the
# two-thread pak more than the one-thread peers. So the timing runs in a session of its
# own whose weight is raised where allowed (root); pak and its peers all run in it alike.
# Without the right, or with autogroups off, this changes nothing.
setsid bash -c '{ echo -10 > /proc/self/autogroup; } 2>/dev/null; exec "$@"' bench "${run[@]}" &
timing=$!
trap 'kill -TERM -- -$timing 2>/dev/null' INT TERM
wait $timing
