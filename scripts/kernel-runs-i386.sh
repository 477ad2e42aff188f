#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs 32-bit x86 programs itself: builds a tiny
# `gcc -m32` program and runs it. Otherwise exits 1 and prints why on standard output,
# in a few words, for the line that says a 32-bit stage was skipped.
set -uo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
printf 'int main(void) { return sizeof(void*) == 4 ? 0 : 3; }\n' > "$scratch/probe.c"
if ! gcc -m32 -o "$scratch/probe" "$scratch/probe.c" >"$scratch/log" 2>&1; then
  echo "gcc -m32 cannot build a 32-bit program (g++-multilib missing?)"
  exit 1
fi
"$scratch/probe" >/dev/null 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  echo "the kernel does not run 32-bit programs (a gcc -m32 program exits with status $status)"
  exit 1
fi
exit 0
