#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang), writes their seeds and runs each target
# for SECONDS seconds: `fuzz/run_fuzz.sh SECONDS [index|unpack|roundtrip|unpack_threads ...]`.
# FUZZ_RUNS=N stops a target after N inputs instead (SECONDS is then an upper bound).
# Inputs that fail land in build/fuzz/artifacts/; copy each into fuzz/regressions/<target>/,
# where the test suites replay it. What a run learns stays in build/fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: fuzz/run_fuzz.sh SECONDS [targets...]}"
shift
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(index unpack roundtrip unpack_threads)
build=build/fuzz
jobs="${JOBS:-2}"

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz: clang is missing (Debian package clang). Install the build's dependencies with: make deps" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DPAK_FUZZ=ON -DPAK_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pak_fuzzers -j "$jobs" >/dev/null
"$build/make_seeds" "$build/seeds"

# A smaller quarantine and no malloc fill keep the file-heavy targets fast; every ASan
# and UBSan check stays on, and any report stops the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  dirs=("$corpus" "$build/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && dirs+=("fuzz/regressions/$target")
  log="$build/fuzz_$target.log"
  runs=()
  [ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")
  echo "fuzz: $target for ${seconds}s${FUZZ_RUNS:+ or $FUZZ_RUNS inputs} (log: $log)"
  # -rss_limit_mb also caps any single allocation: a lying size must never reach it.
  if "$build/fuzz_$target" -max_total_time="$seconds" "${runs[@]}" -rss_limit_mb=1024 -timeout=10 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${dirs[@]}" \
      >"$log" 2>&1; then
    { grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true; } | tail -1 | sed "s/^/fuzz: $target: /"
  else
    failed=1
    echo "fuzz: $target FAILED; the end of $log:"
    tail -40 "$log"
  fi
done
exit "$failed"
