#!/usr/bin/env bash
# One tree, one archive: native pak, pak.exe and PakTool.exe's window (both under Wine) must
# pack the same folder into the same bytes, since every build compresses whole files with the
# same libdeflate and the pieces of large files with the same zlib; and native pak and pak.exe
# must at --level 1, 9 and 12 as well (the window always packs at the default level).
#
#   same_archives.sh NATIVE_PAK WINDOWS_BUILD_FOLDER
#
# The trees are folders of this machine that the build's packages install: Wine's data
# (fonts and code page tables with an .inf: mostly binary), the mingw-w64 headers (1,500
# text files), and a folder made here with a 20 MiB file of both trees' bytes (over the
# 16 MiB up to which a file is compressed whole, so its pieces go through zlib).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
native_pak="$(realpath -m "$1")"
win_build="$(cd "$2" && pwd)"
[ -x "$native_pak" ] || { echo "same_archives: no native pak at $native_pak (make cli builds it)" >&2; exit 1; }
for exe in pak.exe PakTool.exe window_bench.exe; do
  [ -f "$win_build/$exe" ] || { echo "same_archives: no $exe in $win_build" >&2; exit 1; }
done
for tree in /usr/share/wine /usr/share/mingw-w64; do
  [ -d "$tree" ] || { echo "same_archives: $tree is missing (make deps installs it)" >&2; exit 1; }
done

scratch="$win_build/same-archives"
rm -rf "$scratch"
mkdir -p "$scratch/generated"
# pak keeps its update cache in the user's cache folder: this test's stays in its scratch.
export XDG_CACHE_HOME="$scratch/cache"

windows_path() { echo "Z:${1//\//\\}"; }

# 20 MiB and a few bytes of Wine's data and then the headers, plus a small text file.
big=$((20 * 1024 * 1024 + 333))
{ find /usr/share/wine -type f | LC_ALL=C sort; find /usr/share/mingw-w64 -type f | LC_ALL=C sort; } \
  > "$scratch/sources.txt"
left=$big
while [ "$left" -gt 0 ] && read -r file; do
  head -c "$left" "$file"
  left=$((left - $(stat -c %s "$file")))
done < "$scratch/sources.txt" > "$scratch/generated/mixed.dat"
[ "$(stat -c %s "$scratch/generated/mixed.dat")" -eq "$big" ] ||
  { echo "same_archives: could not make the $big-byte file $scratch/generated/mixed.dat" >&2; exit 1; }
cp /usr/share/wine/wine.inf "$scratch/generated/readme.txt"

failed=0
# same WHAT NATIVE OTHER: says whether OTHER holds the bytes of native pak's archive NATIVE.
same() {
  if cmp -s "$2" "$3"; then
    echo "same_archives: $1: $(basename "$3") equals native pak's archive ($(stat -c %s "$2") bytes)"
  else
    echo "same_archives: $1: $3 differs from native pak's $2" \
      "($(stat -c %s "$3") against $(stat -c %s "$2") bytes; first difference: $(cmp "$2" "$3" 2>&1 | head -1))" >&2
    failed=1
  fi
}

for tree in /usr/share/wine /usr/share/mingw-w64 "$scratch/generated"; do
  name="$(basename "$tree")"
  parent="$(dirname "$tree")"
  native="$scratch/$name-native.pak"
  console="$scratch/$name-pak-exe.pak"
  window="$scratch/$name-window.pak"
  # All three pack the folder by its name from its parent, as the window does.
  (cd "$parent" && "$native_pak" pack -q "$name" "$native") ||
    { echo "same_archives: native pak could not pack $tree" >&2; failed=1; continue; }
  (cd "$parent" && "$here/scripts/wine-run.sh" "$win_build/pak.exe" pack -q "$name" "$(windows_path "$console")") ||
    { echo "same_archives: pak.exe could not pack $tree" >&2; failed=1; continue; }
  "$here/tests/ui/run-with-display.sh" "$win_build/window_bench.exe" "$win_build/PakTool.exe" \
    "$(windows_path "$tree")" "$(windows_path "$window")" ||
    { echo "same_archives: PakTool.exe could not pack $tree" >&2; failed=1; continue; }
  "$native_pak" verify -q "$native" ||
    { echo "same_archives: native pak's archive of $tree does not verify" >&2; failed=1; }
  same "$tree" "$native" "$console"
  same "$tree" "$native" "$window"
  for level in 1 9 12; do
    native="$scratch/$name-native-$level.pak"
    console="$scratch/$name-pak-exe-$level.pak"
    (cd "$parent" && "$native_pak" pack -q --level "$level" "$name" "$native") ||
      { echo "same_archives: native pak could not pack $tree at level $level" >&2; failed=1; continue; }
    (cd "$parent" && "$here/scripts/wine-run.sh" "$win_build/pak.exe" pack -q --level "$level" "$name" \
      "$(windows_path "$console")") ||
      { echo "same_archives: pak.exe could not pack $tree at level $level" >&2; failed=1; continue; }
    "$native_pak" verify -q "$native" ||
      { echo "same_archives: native pak's level $level archive of $tree does not verify" >&2; failed=1; }
    same "$tree at level $level" "$native" "$console"
  done
done
exit "$failed"
