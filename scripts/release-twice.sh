#!/usr/bin/env bash
# The release is reproducible: HEAD is cloned into two folders of different names and depths
# (build/repro/a/ and build/repro/second/folder/), each runs scripts/release.sh (the second
# under another umask, time zone and locale), and the two dist/ folders must hold the same
# files, byte for byte. The clones share only the inputs that `make deps` makes (the
# libdeflate built for Windows, as the system's libraries are shared); each builds every
# program itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=$root/build/repro
commit=$(git rev-parse HEAD)
[ -d "$root/build/deps" ] || { echo "release-twice: build/deps is missing: run make deps" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release-twice: note: uncommitted changes are not in the releases; they build commit $commit"
fi

rm -rf "$base"
folders=("$base/a" "$base/second/folder")
for folder in "${folders[@]}"; do
  git clone -q --no-checkout "$root" "$folder"
  git -C "$folder" checkout -q --detach "$commit"
  mkdir -p "$folder/build"
  ln -s "$root/build/deps" "$folder/build/deps"
  echo "release-twice: releasing $commit in $folder"
  # The second build also runs under another umask, time zone and locale, which the release
  # must not let into its bytes either.
  if [ "$folder" = "${folders[0]}" ]; then env=(); else env=(TZ=Asia/Vladivostok LANG=ru_RU.UTF-8 LC_ALL=); fi
  (cd "$folder" && { [ "$folder" = "${folders[0]}" ] || umask 077; } &&
    env "${env[@]}" bash scripts/release.sh >"$folder.log" 2>&1) ||
    { cat "$folder.log"; echo "release-twice: the release in $folder failed" >&2; exit 1; }
done

a=${folders[0]}/dist
b=${folders[1]}/dist
if ! diff <(cd "$a" && ls -A) <(cd "$b" && ls -A) >/dev/null; then
  echo "release-twice: the two releases hold different files:" >&2
  diff <(cd "$a" && ls -A) <(cd "$b" && ls -A) >&2
  exit 1
fi
status=0
for file in "$a"/*; do
  name=$(basename "$file")
  if cmp -s "$file" "$b/$name"; then
    echo "release-twice: same bytes: $name"
  else
    echo "release-twice: $name differs between $a and $b" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "release-twice: the releases of $commit in two folders are the same bytes"
exit "$status"
