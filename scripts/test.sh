#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with all tests (CUPS queue
# started for the printing tests, the kill harness among them), then an ASan/UBSan build
# of the core tests and a clang build running each fuzz target for a few seconds; the
# formatting and layer checks first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HJ_BUILD_DIR:-$root/build}"
asan_build="${HJ_ASAN_BUILD_DIR:-$root/build-asan}"
fuzz_build="${HJ_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="$(nproc)"

"$root/scripts/setup.sh"

echo "== checks"
"$root/scripts/check-format.sh"
/usr/bin/python3 "$root/scripts/check-layers.py"

echo "== build"
"$root/scripts/build.sh"

echo "== printer"
# Stop the scheduler afterwards only when this run started it.
if lpstat -r 2>/dev/null | grep -q "is running"; then
    "$root/scripts/cups.sh" start
else
    "$root/scripts/cups.sh" start
    trap '"$root/scripts/cups.sh" stop' EXIT
fi

echo "== tests"
export HJ_CUPS_QUEUE="${HJ_CUPS_QUEUE:-HJ_PDF}"
export HJ_CUPS_PDF_DIR="${HJ_CUPS_PDF_DIR:-/var/spool/cups-pdf-hj}"
export HJ_REQUIRE_CUPS=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== sanitizer build of the core tests"
# HJ_SANITIZE_WIDGETS=1 also builds the windows under the sanitizers and runs the widget
# tests (offscreen) and billtool's: about twice the build time of the core tests.
widgets=OFF
labels=core
if [ "${HJ_SANITIZE_WIDGETS:-0}" = 1 ]; then
    widgets=ON
    labels="core|gui"
fi
cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHJ_SANITIZE=ON -DHJ_WIDGETS=$widgets \
    -DHJ_BENCH=OFF >/dev/null
cmake --build "$asan_build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$asan_build" --output-on-failure -j "$jobs" -L "$labels" -LE kill

echo "== fuzz targets (clang: libFuzzer with ASan and UBSan, float-cast-overflow included)"
fuzz_start=$SECONDS
cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DHJ_SANITIZE=ON -DHJ_FUZZ=ON -DHJ_WIDGETS=OFF -DHJ_BENCH=OFF >/dev/null
cmake --build "$fuzz_build" --target hjfuzz
ctest --test-dir "$fuzz_build" --output-on-failure -j "$jobs" -L fuzz
echo "fuzz stage: $((SECONDS - fuzz_start)) s"

echo "== all tests passed"
