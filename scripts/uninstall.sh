#!/usr/bin/env bash
# Removes what `cmake --install BUILD --prefix PREFIX` puts there, under $DESTDIR when set:
# exactly the files of the build's install rules (learnt by installing into a scratch folder),
# never a folder, nor any other file.
#
#   scripts/uninstall.sh BUILD PREFIX
set -euo pipefail
build=${1:?usage: uninstall.sh BUILD PREFIX}
prefix=${2:?usage: uninstall.sh BUILD PREFIX}
case $prefix in
  /*) ;;
  *) echo "uninstall: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR= cmake --install "$build" --prefix "$scratch/root" >/dev/null ||
  { echo "uninstall: cannot list the files of the install rules of '$build'" >&2; exit 1; }
(cd "$scratch/root" && find . ! -type d | LC_ALL=C sort) | while IFS= read -r file; do
  target="${DESTDIR:-}$prefix/${file#./}"
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "removed $target"
  fi
done
