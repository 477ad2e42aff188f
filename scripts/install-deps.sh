#!/usr/bin/env bash
# Installs the Debian packages that building, testing, releasing and benchmarking need
# (zip, dpkg-dev and lintian make the release; bash-completion, groff and man test what it ships;
# qemu-system-x86, busybox-static, xfsprogs and kmod run the power-cut test's machine).
# Idempotent: packages already present are not touched; runs apt only when something is missing.
set -euo pipefail

want=(
  build-essential cmake make pkg-config zlib1g-dev libgtest-dev libdeflate-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest
  wine wine64 wine32:i386 fonts-wine xvfb xauth imagemagick locales
  time
  zip lintian bash-completion dpkg-dev groff-base man-db python3
  g++-multilib qemu-user-static zlib1g-dev:i386 libdeflate-dev:i386
  qemu-system-x86 busybox-static xfsprogs kmod
)
case "${1:-}" in
  --bench) want+=(supertux-data unzip pigz linux-perf 7zip) ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The 32-bit Linux build links Debian's i386 zlib and libdeflate, installed beside the amd64
# ones, and the 32-bit Windows programs run under wine32:i386, the 32-bit Wine.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine shows 8-bit Russian texts right only under a cp1251 locale.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
  echo "install-deps: generating ru_RU.UTF-8"
  $SUDO sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
