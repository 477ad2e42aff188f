#!/usr/bin/env bash
# The power-cut test (scripts/powercut_vm.py): pak in a small qemu machine on an XFS and an
# ext4 (noauto_da_alloc) disk, killed during and after pack, pack -u, add, delete and an
# unpack over existing files; every output must come back old or new, whole.
#   scripts/powercut.sh [PAK]   PAK: the pak to test (default build/native/pak, or $PAK)
# POWERCUT_FS=xfs,ext4,ext4-default picks the file systems, POWERCUT_ACCEL=kvm|tcg the
# accelerator (by default KVM when a probe boot with it reaches init quickly), POWERCUT_EXTRA
# more kernel arguments (loglevel=7 puts the kernel's messages into build/powercut/run/logs).
# Debian's kernel is taken with apt-get download into build/powercut/kernels/ (nothing is
# installed on the host). Without qemu or the kernel the stage says so and is skipped,
# unless CI=true, where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
pak="${1:-${PAK:-build/native/pak}}"
work=build/powercut

cannot() {
  if [ "${CI:-}" = true ]; then
    echo "powercut: FAILED: $1" >&2
    exit 1
  fi
  echo "powercut: skipped: $1"
  exit 0
}

for tool in qemu-system-x86_64 mkfs.xfs mkfs.ext4 modinfo dpkg-deb apt-get python3; do
  command -v "$tool" >/dev/null || cannot "no $tool on this machine (make deps installs it)"
done
# The machine's shell: Debian's busybox-static, which needs no library.
linked="$(LC_ALL=C ldd /bin/busybox 2>&1 || true)"
[ -x /bin/busybox ] && grep -q "not a dynamic executable" <<<"$linked" ||
  cannot "/bin/busybox is not Debian's static busybox (make deps installs busybox-static)"
[ -x "$pak" ] || { echo "powercut: no pak at $pak" >&2; exit 1; }

# The kernel package that linux-image-amd64 depends on, unpacked once per version.
image="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')"
if [ -z "$image" ]; then
  # No package lists: a kernel taken before still serves.
  image="$(ls "$work/kernels" 2>/dev/null | sort -V | tail -n 1)"
  [ -n "$image" ] || cannot "apt knows no linux-image-amd64 (apt-get update first)"
fi
kernel_root="$work/kernels/$image"
if ! ls "$kernel_root"/boot/vmlinuz-* >/dev/null 2>&1; then
  mkdir -p "$work/download" "$work/kernels"
  rm -f "$work/download"/*.deb
  (cd "$work/download" && apt-get download -q "$image" >/dev/null 2>&1) ||
    cannot "apt-get download $image failed"
  rm -rf "$kernel_root.tmp"
  dpkg-deb -x "$work/download/$image"_*.deb "$kernel_root.tmp"
  rm -rf "$kernel_root" && mv "$kernel_root.tmp" "$kernel_root"
  rm -f "$work/download"/*.deb
fi

exec python3 scripts/powercut_vm.py --pak "$pak" --kernel-root "$kernel_root" --work "$work/run" \
  --filesystems "${POWERCUT_FS:-xfs,ext4}"
