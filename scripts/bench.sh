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
#   BENCH_CASES=LIST  which cases, comma-separated (default tree,copies,pinned,big,small,update,update-xfs,flush,levels,window): tree is the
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
#                     all cores and pinned to two CPUs; update-xfs the same update rows and their
#                     full packs again with the archives and the update cache on XFS with shared
#                     extents (mkfs.xfs -m reflink=1 on a sparse image, build/bench/xfs.img,
#                     loop-mounted at build/bench/xfs for the run and taken down however it
#                     ends; the trees stay where they are), where an update's unchanged entries
#                     share the old archive's extents instead of being copied; without root,
#                     mkfs.xfs, a loop device or the mount, one line says why and the rows are
#                     left out; flush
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

cases="${BENCH_CASES:-tree,copies,pinned,big,small,update,update-xfs,flush,levels,window}"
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

# The update-xfs case's file system: a sparse image (room for the update archives, which are
# mostly the big file's) loop-mounted for this run alone. xfs_down takes it down, and the
# trap below calls it however the run ends; a mount that a killed run left is taken down
# before a new one is made.
xfs_mount="$PWD/build/bench/xfs"
xfs_image="$xfs_mount.img"
xfs_loop=""
xfs_args=()
xfs_down() {
  # The timed run first ends (stopped by the trap below), so nothing holds the mount.
  if [ -n "${timing:-}" ]; then wait "$timing" 2>/dev/null || true; fi
  if mountpoint -q "$xfs_mount" 2>/dev/null; then
    local tries=0
    until umount "$xfs_mount" 2>/dev/null; do
      tries=$((tries + 1))
      if [ "$tries" -ge 10 ]; then
        echo "bench: $xfs_mount still busy: detached lazily"
        umount -l "$xfs_mount" || true
        break
      fi
      sleep 1
    done
  fi
  local dev
  for dev in $xfs_loop $(losetup -n -O NAME -j "$xfs_image" 2>/dev/null); do
    losetup -d "$dev" 2>/dev/null || true
  done
  xfs_loop=""
  rm -f "$xfs_image"
  rmdir "$xfs_mount" 2>/dev/null || true
}
# Makes and mounts the file system; on failure sets xfs_why (one line) and returns 1.
xfs_why=""
xfs_up() {
  local out
  if [ "$(id -u)" -ne 0 ]; then xfs_why="not root (mounting a loop device needs root)"; return 1; fi
  if ! command -v mkfs.xfs >/dev/null; then xfs_why="no mkfs.xfs (Debian's xfsprogs)"; return 1; fi
  if ! command -v losetup >/dev/null; then xfs_why="no losetup"; return 1; fi
  xfs_down
  mkdir -p "$xfs_mount"
  if ! out="$(truncate -s "$(( ${BENCH_BIG_MIB:-1024} * 12 + 4096 ))M" "$xfs_image" 2>&1)"; then
    xfs_why="no image file $xfs_image: ${out##*$'\n'}"; return 1
  fi
  if ! out="$(mkfs.xfs -q -f -m reflink=1 "$xfs_image" 2>&1)"; then
    xfs_why="mkfs.xfs -m reflink=1 $xfs_image failed: ${out##*$'\n'}"; return 1
  fi
  if ! out="$(losetup -f --show "$xfs_image" 2>&1)"; then
    xfs_why="no loop device for $xfs_image: ${out##*$'\n'}"; return 1
  fi
  xfs_loop="$out"
  if ! out="$(mount -t xfs "$xfs_loop" "$xfs_mount" 2>&1)"; then
    xfs_why="mounting $xfs_loop on $xfs_mount failed: ${out##*$'\n'}"; return 1
  fi
}
if [[ ",$cases," == *,update-xfs,* ]]; then
  trap xfs_down EXIT
  if xfs_up; then
    xfs_args=(--xfs "$xfs_mount")
    echo "bench: XFS with shared extents on $xfs_mount ($xfs_loop)"
  else
    echo "bench: no XFS update rows: $xfs_why"
    xfs_down
    cases="$(echo ",$cases," | sed 's/,update-xfs,/,/g; s/^,//; s/,$//')"
    if [ -z "$cases" ]; then exit 0; fi
  fi
fi

run=(python3 scripts/bench_run.py
  --pak "$pak"
  --data "${BENCH_DATA:-/usr/share/games/supertux2}"
  --runs "${BENCH_RUNS:-5}"
  --scratch build/bench
  --cases "$cases"
  --win-build build/win64
  --big-mib "${BENCH_BIG_MIB:-1024}"
  ${BENCH_BASELINE:+--baseline "$BENCH_BASELINE"}
  "${xfs_args[@]}"
  "${win32_args[@]}"
  "${readme_args[@]}")

if [ "${BENCH_PRIORITY:-1}" = 0 ]; then
  # Not exec: this shell stays to take the XFS mount down at the end.
  "${run[@]}" &
  timing=$!
  trap 'kill -TERM $timing 2>/dev/null' INT TERM
  wait $timing
  exit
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
