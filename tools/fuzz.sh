#!/usr/bin/env bash
# Runs the fuzz targets longer than CI does, by hand:
#   tools/fuzz.sh [seconds per target, default 300] [target ...]
# Builds hjfuzz in the sanitizer build (build-sanitize: clang, libFuzzer with ASan and
# UBSan) when needed; each target's grown corpus stays in
# build-sanitize/tests/fuzz/corpus/<target>, and anything it finds is written as
# build-sanitize/tests/fuzz/<target>-crash-*. Prints one line per target with its seconds
# and executions.
#
# Adding a reader: write its function in tests/fuzz/FuzzTargets.cpp (check properties,
# not only "no crash"), list it in targets() there and in
# tests/fuzz/targets.txt, and commit a few small seeds (and the reproducer of any fault
# it found) under tests/fuzz/corpus/<target>/. ctest then runs it for a few seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HJ_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
seconds="${1:-300}"
shift || true
if [ ! -x "$build/bin/hjfuzz" ]; then
    "$root/scripts/sanitize-build.sh" "$build" hjfuzz
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets <"$root/tests/fuzz/targets.txt"
fi
status=0
for t in "${targets[@]}"; do
    grown="$build/tests/fuzz/corpus/$t"
    mkdir -p "$grown"
    log="$build/tests/fuzz/$t.log"
    if HJ_FUZZ_TARGET="$t" "$build/bin/hjfuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/tests/fuzz/$t-" \
        "$grown" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1; then
        result=ok
    else
        result=FOUND
        status=1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    took="$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)"
    echo "$t: $result, ${took:-$seconds} s, ${runs:-?} executions"
done
exit $status
