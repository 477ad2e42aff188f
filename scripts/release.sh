#!/usr/bin/env bash
# Builds the release into dist/ from fresh build folders under build/release/:
#
#   pak-VERSION-windows-x86.zip   PakTool.exe and pak.exe, 32-bit (the release)
#   pak-VERSION-windows-x64.zip   the same, 64-bit
#   pak_VERSION_amd64.deb         pak, its manual page and completion, for Debian
#   SHA256SUMS
#
# VERSION is the project's version in CMakeLists.txt. Every file is the same bytes wherever
# and whenever it is built from one commit: times come from SOURCE_DATE_EPOCH (the commit's
# date unless it is set), build paths are mapped away, the PE files get no link time, and the
# zip, tar and ar members have fixed times, modes, owners and order. Only the shipped programs
# are built, not the test suites. Needs what `make deps` installs; installs nothing itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
work=$root/build/release
dist=$root/dist
maintainer=${PAK_MAINTAINER:-"PAK tool developers <pak-tool@vantrel.example>"}

fail() {
  echo "release: $*" >&2
  exit 1
}

for tool in zip dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-buildflags lintian sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run make deps"
done

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "no git commit to take the release's date from: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH
# zip stores local times; the manual page's date and the changelog's are days in UTC.
export TZ=UTC LC_ALL=C
umask 022
stamp() {
  find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# The sources' folder is mapped to "." in everything the compilers write (file names in
# assertions and debug sections), so the folder the release is built in leaves no trace.
prefix_map="-ffile-prefix-map=$root=."

# Linux: Debian's own hardening flags (dpkg-buildflags, all of them: bindnow too), the
# project's Release optimisation.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) $prefix_map"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $prefix_map"
echo "release: building pak for Linux"
cmake -S . -B "$work/linux" -DCMAKE_BUILD_TYPE=Release -DPAK_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$work/linux" -j "$jobs" --target pak >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/linux/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $work/linux/CMakeCache.txt"
[ "$("$work/linux/pak" --version)" = "pak $version" ] || fail "pak --version does not say 'pak $version'"

# Windows: static programs, no link time in their headers.
declare -A toolchain=([x86]=mingw-i686 [x64]=mingw-x86_64)
declare -A mingw_arch=([x86]=i686 [x64]=x86-64)
for arch in x86 x64; do
  echo "release: building PakTool.exe and pak.exe for Windows $arch"
  cmake -S . -B "$work/windows-$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/${toolchain[$arch]}.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPAK_BUILD_TESTS=OFF \
    -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--no-insert-timestamp" >/dev/null
  cmake --build "$work/windows-$arch" -j "$jobs" --target pak PakTool >/dev/null
done

# The licences of what the Windows programs link statically, from Debian's copyright files
# of the very packages they are linked from.
windows_licences() {
  local arch=$1 into=$2
  mkdir -p "$into"
  local -A texts=(
    [zlib.txt]=/usr/share/doc/libz-mingw-w64-dev/copyright
    [libdeflate.txt]=/usr/share/doc/libdeflate-dev/copyright
    [mingw-w64-runtime-and-winpthreads.txt]=/usr/share/doc/mingw-w64-${mingw_arch[$arch]}-dev/copyright
    [gcc-runtime-libstdc++-libgcc.txt]=/usr/share/doc/gcc-mingw-w64-base/copyright
    [GPL-3.txt]=/usr/share/common-licenses/GPL-3
  )
  local name
  for name in "${!texts[@]}"; do
    [ -f "${texts[$name]}" ] || fail "${texts[$name]} is missing: its licence text cannot be shipped"
    cp "${texts[$name]}" "$into/$name"
  done
}

declare -A note_ru=([x86]="Это основная сборка: 32-битные программы, они работают в любой Windows."
                    [x64]="Это 64-битная сборка тех же программ, для 64-битной Windows.")
declare -A note_en=([x86]="This is the main build: 32-bit programs that run on any Windows."
                    [x64]="This is the 64-bit build of the same programs, for 64-bit Windows.")
for arch in x86 x64; do
  name=pak-$version-windows-$arch
  stage=$work/zip/$name
  mkdir -p "$stage"
  cp "$work/windows-$arch/PakTool.exe" "$work/windows-$arch/pak.exe" "$stage/"
  # UTF-8 with a byte order mark and CR LF line ends: every Notepad shows it right.
  { printf '\357\273\277'
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@RELEASE_NOTE_RU@/${note_ru[$arch]}/" \
      -e "s/@RELEASE_NOTE_EN@/${note_en[$arch]}/" -e 's/$/\r/' packaging/windows/README.txt; } > "$stage/README.txt"
  windows_licences "$arch" "$stage/licenses"
  find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} +
  stamp "$stage"
  (cd "$work/zip" && find "$name" -type f | sort | zip -q -X -D -9 "$dist/$name.zip" -@)
done

# The Debian package: the install rules' tree under /usr, stripped as Debian strips, the
# manual page and changelog compressed without names or times, dependencies from the
# libraries pak links (dpkg-shlibdeps), the control file from dpkg-gencontrol.
echo "release: building pak_${version}_amd64.deb"
deb=$work/deb
tree=$deb/debian/pak
mkdir -p "$deb/debian" "$tree/DEBIAN"
DESTDIR=$tree cmake --install "$work/linux" --prefix /usr >/dev/null
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$tree/usr/bin/pak"
gzip -9n "$tree/usr/share/man/man1/pak.1"
mkdir -p "$tree/usr/share/doc/pak"
sed "s/@VERSION@/$version/" packaging/debian/copyright > "$tree/usr/share/doc/pak/copyright"
sed "s/@MAINTAINER@/$maintainer/" packaging/debian/control > "$deb/debian/control"
{
  echo "pak ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} > "$deb/debian/changelog"
gzip -9n < "$deb/debian/changelog" > "$tree/usr/share/doc/pak/changelog.gz"
(cd "$deb" && dpkg-shlibdeps -Tdebian/substvars debian/pak/usr/bin/pak &&
  dpkg-gencontrol -ppak -Pdebian/pak -Tdebian/substvars -fdebian/files)
(cd "$tree" && find usr -type f | sort | xargs md5sum) > "$tree/DEBIAN/md5sums"
find "$tree" -type d -exec chmod 755 {} + && find "$tree" -type f -exec chmod 644 {} +
chmod 755 "$tree/usr/bin/pak"
stamp "$tree"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$dist/pak_${version}_amd64.deb" >/dev/null

# lintian's errors fail the release; its warnings are shown.
echo "release: lintian"
lintian --fail-on error --allow-root "$dist/pak_${version}_amd64.deb" ||
  fail "lintian reports errors in $dist/pak_${version}_amd64.deb"

(cd "$dist" && sha256sum -- *.zip *.deb > SHA256SUMS)
python3 scripts/check_release.py "$dist" "$version" "$root"
echo "release: $dist"
ls -l "$dist"
