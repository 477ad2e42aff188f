#!/usr/bin/env bash
# The install tree: `cmake --install` into a temporary prefix, and into a DESTDIR, and
# `make install PREFIX=... DESTDIR=...`, put exactly pak, its manual page and its completion
# there, with their modes; the uninstall script and `make uninstall` then remove exactly those
# files and leave other files of the prefix alone.
#
#   install_tree_test.sh BUILD SOURCE
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The files (and links) under a folder, with their modes, one a line.
tree() {
  (cd "$1" && find . ! -type d -printf '%m %P\n' | LC_ALL=C sort)
}

expected() {
  local prefix=$1
  printf '%s\n' "755 ${prefix}bin/pak" "644 ${prefix}share/bash-completion/completions/pak" \
    "644 ${prefix}share/man/man1/pak.1" | LC_ALL=C sort
}

# Into a prefix that already holds files of others.
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/man/man1"
echo other > "$prefix/bin/other-tool"
echo other > "$prefix/share/man/man1/other-tool.1"
chmod 644 "$prefix/bin/other-tool" "$prefix/share/man/man1/other-tool.1"
(umask 022 && DESTDIR= cmake --install "$build" --prefix "$prefix" >/dev/null)
want=$( (expected ""; printf '%s\n' "644 bin/other-tool" "644 share/man/man1/other-tool.1") | LC_ALL=C sort)
[ "$(tree "$prefix")" = "$want" ] || fail "install into $prefix gave:"$'\n'"$(tree "$prefix")"$'\n'"expected:"$'\n'"$want"

version=$("$build/pak" --version | tr -d '\r')
[ "$("$prefix/bin/pak" --version | tr -d '\r')" = "$version" ] || fail "the installed pak is not the build's"
cmp -s "$prefix/share/man/man1/pak.1" "$build/pak.1" || fail "the installed manual page is not the build's pak.1"
cmp -s "$prefix/share/bash-completion/completions/pak" "$source/completion/pak.bash" ||
  fail "the installed completion is not completion/pak.bash"
grep -q "^\.TH PAK 1 .*\"${version}\"" "$prefix/share/man/man1/pak.1" || fail "the manual page's header does not say '$version'"
man -l --warnings -Tutf8 "$prefix/share/man/man1/pak.1" >/dev/null 2>"$work/man.err" || fail "man cannot show the page"
[ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"

bash "$source/scripts/uninstall.sh" "$build" "$prefix" >/dev/null
want=$(printf '%s\n' "644 bin/other-tool" "644 share/man/man1/other-tool.1")
[ "$(tree "$prefix")" = "$want" ] || fail "uninstall from $prefix left:"$'\n'"$(tree "$prefix")"

# Through DESTDIR, as a packager installs: everything lands under DESTDIR/PREFIX.
stage=$work/stage
(umask 022 && DESTDIR=$stage cmake --install "$build" --prefix /usr/local >/dev/null)
[ "$(tree "$stage")" = "$(expected usr/local/)" ] || fail "install with DESTDIR gave:"$'\n'"$(tree "$stage")"
DESTDIR=$stage bash "$source/scripts/uninstall.sh" "$build" /usr/local >/dev/null
[ -z "$(tree "$stage")" ] || fail "uninstall with DESTDIR left:"$'\n'"$(tree "$stage")"

# The Makefile's way, on this build folder (its configuration kept: no flags are given), as
# its own make run (not a part of one that may have started the tests).
make_prefix=$work/make-prefix
own_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source" "$@" NATIVE_BUILD="$build" CMAKE_FLAGS= \
    JOBS=1 PREFIX="$make_prefix" DESTDIR="$work/make-stage" >/dev/null
}
(umask 022 && own_make install)
[ "$(tree "$work/make-stage")" = "$(expected "${make_prefix#/}/")" ] ||
  fail "make install PREFIX=... DESTDIR=... gave:"$'\n'"$(tree "$work/make-stage")"
own_make uninstall
[ -z "$(tree "$work/make-stage")" ] || fail "make uninstall left:"$'\n'"$(tree "$work/make-stage")"

# An uninstall of a prefix where nothing was installed removes nothing and succeeds.
mkdir -p "$work/empty"
echo keep > "$work/empty/keep"
bash "$source/scripts/uninstall.sh" "$build" "$work/empty" >/dev/null || fail "uninstall of an empty prefix failed"
[ -f "$work/empty/keep" ] || fail "uninstall removed a file it did not install"

[ "$failures" -eq 0 ] || exit 1
echo "install tree: all cases pass"
