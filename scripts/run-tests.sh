#!/usr/bin/env bash
# Builds and runs every test suite: native, native again under the sanitizers, a short run
# of each fuzz target, the 32-bit Linux build (natively where the kernel runs 32-bit code,
# else under qemu), then both Windows builds' tests under Wine (the 32-bit one where the
# kernel runs 32-bit code; elsewhere a line says it was skipped), the power-cut test in a qemu
# machine, then the release twice.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
make --no-print-directory test-native

# AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own: any
# report (memory error, leak, undefined behaviour) aborts its test and fails the run.
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAK_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")

# Each libFuzzer target for a short while (build/fuzz; `make fuzz` runs them longer).
make --no-print-directory fuzz FUZZ_SECONDS="${PAK_FUZZ_SECONDS:-25}"

# The engine and pak suites as 32-bit programs (build/i386), natively or under qemu-i386.
make --no-print-directory test-i386

make --no-print-directory test-windows

# pak in a small virtual machine on XFS and ext4 disks, killed during and after each edit:
# every output comes back old or new, whole (scripts/powercut.sh).
make --no-print-directory test-powercut

# The release (Windows zips, Debian package, sums) built twice, from two clones in two
# folders, and compared byte for byte.
make --no-print-directory test-release
