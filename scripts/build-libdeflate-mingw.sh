#!/usr/bin/env bash
# Builds libdeflate as static libraries for both Windows targets (mingw-w64, i686 and x86_64)
# from Debian's own source package of the revision recorded in scripts/libdeflate-mingw.version,
# which must be the libdeflate-dev the native build links, so that every platform compresses
# to the same bytes.
#
#   build/deps/libdeflate-VERSION-i686/{include/libdeflate.h,lib/libdeflate.a}
#   build/deps/libdeflate-VERSION-x86_64/...
#
# The Windows builds find the library through the CMake cache variable
# PAK_LIBDEFLATE_MINGW_DIR (one of those folders), which the Makefile passes from the same
# recorded revision; configuring asks no package manager.
#
# The source comes through apt with a configuration of the build's own (a deb-src list and
# apt's lists and cache under build/deps/apt; the machine's /etc/apt is left alone). Its files
# must have the SHA-256 sums recorded in scripts/libdeflate-source.sha256: any other content,
# or a version with no recorded sums, stops the build. Idempotent: a library already built
# from the checked source is kept. Run by `make deps`, after scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
sums="$root/scripts/libdeflate-source.sha256"
deps="$root/build/deps"

fail() {
  echo "build-libdeflate-mingw: $*" >&2
  exit 1
}

# The recorded revision, and the native architecture's package: the library the native
# build links must be that same revision.
version_file="$root/scripts/libdeflate-mingw.version"
version="$(head -n 1 "$version_file")"
[ -n "$version" ] || fail "$version_file records no libdeflate revision"
installed="$(dpkg-query -W -f='${Version}' "libdeflate-dev:$(dpkg --print-architecture)" 2>/dev/null)" ||
  fail "libdeflate-dev is not installed: run scripts/install-deps.sh"
[ -n "$installed" ] || fail "libdeflate-dev is not installed: run scripts/install-deps.sh"
[ "$installed" = "$version" ] ||
  fail "libdeflate-dev $installed is installed, but $version_file records $version: record the installed revision there and its source's sums in $sums"
upstream="${version#*:}"
upstream="${upstream%-*}"
dsc="libdeflate_${version#*:}.dsc"
grep -q "  $dsc\$" "$sums" ||
  fail "no SHA-256 sums recorded for libdeflate $version ($dsc) in $sums: check the new source and record its files' sums there"

arches=(i686 x86_64)
built=1
for arch in "${arches[@]}"; do
  out="$deps/libdeflate-$version-$arch"
  [ -f "$out/lib/libdeflate.a" ] && [ -f "$out/include/libdeflate.h" ] && cmp -s "$out/source.sha256" "$sums" || built=0
done
if [ "$built" = 1 ]; then
  exit 0
fi

for arch in "${arches[@]}"; do
  command -v "$arch-w64-mingw32-gcc-posix" >/dev/null ||
    fail "the compiler $arch-w64-mingw32-gcc-posix is missing: run scripts/install-deps.sh"
  command -v "$arch-w64-mingw32-ar" >/dev/null ||
    fail "$arch-w64-mingw32-ar is missing: run scripts/install-deps.sh"
done
command -v dpkg-source >/dev/null || fail "dpkg-source is missing (Debian package dpkg-dev): run scripts/install-deps.sh"

# The build's own apt configuration: the deb-src entries of this machine's Debian release.
. /etc/os-release
codename="${VERSION_CODENAME:?/etc/os-release names no Debian release}"
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
)
# As root apt hands downloads to its _apt user, who may not write into build/.
if [ "$(id -u)" -eq 0 ]; then apt_options+=(-o APT::Sandbox::User=root); fi

source_dir="$deps/source/libdeflate-$version"
rm -rf "$source_dir"
mkdir -p "$source_dir"
echo "build-libdeflate-mingw: fetching Debian's source of libdeflate $version"
apt-get -qq "${apt_options[@]}" update >/dev/null ||
  fail "apt-get update with $apt_dir/sources.list failed"
(cd "$source_dir" && apt-get -qq "${apt_options[@]}" source --download-only "libdeflate=$version" >/dev/null) ||
  fail "apt-get source libdeflate=$version failed (see the lines above)"

# Every file of the source package must be one whose sum is recorded; the .dsc lists the
# others' sums, and dpkg-source checks them again while it unpacks.
(cd "$source_dir" && sha256sum --quiet --strict -c --ignore-missing "$sums") ||
  fail "the source of libdeflate $version in $source_dir does not match the sums in $sums"
for f in "$source_dir"/*; do
  grep -q "  $(basename "$f")\$" "$sums" || fail "$f is not in $sums"
done
[ -f "$source_dir/$dsc" ] || fail "apt-get source fetched no $dsc"

for arch in "${arches[@]}"; do
  out="$deps/libdeflate-$version-$arch"
  tree="$deps/source/libdeflate-$version-$arch"
  rm -rf "$out" "$tree"
  (cd "$source_dir" && dpkg-source -q -x "$dsc" "$tree" >/dev/null 2>&1) ||
    fail "dpkg-source could not unpack $source_dir/$dsc"
  echo "build-libdeflate-mingw: building libdeflate $version for $arch-w64-mingw32"
  # The Makefile names the static library libdeflatestatic.lib for mingw targets.
  make -s -C "$tree" -j "$(nproc)" CC="$arch-w64-mingw32-gcc-posix" AR="$arch-w64-mingw32-ar" \
    libdeflatestatic.lib >/dev/null ||
    fail "building libdeflate $version for $arch failed in $tree"
  mkdir -p "$out/lib" "$out/include"
  cp "$tree/libdeflatestatic.lib" "$out/lib/libdeflate.a"
  cp "$tree/libdeflate.h" "$out/include/"
  cp "$sums" "$out/source.sha256"
  rm -rf "$tree"
done
echo "build-libdeflate-mingw: libdeflate $version (upstream $upstream) ready in build/deps/"
