#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with all tests (CUPS queue
# started for the printing tests, the kill harness among them), then one clang build with
# ASan and UBSan (float-cast-overflow included) running every test again (the windows
# offscreen, billtool's) but the kill harness, and each fuzz target for a few seconds;
# the formatting and layer checks first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HJ_BUILD_DIR:-$root/build}"
sanitize_build="${HJ_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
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
# No session bus for the programs the tests start under X: Qt's accessibility bridge would
# have libdbus launch one for the display, and libdbus keeps a buffer of that connection past
# the end, which the sanitizer stage's leak check would count against the program.
export DBUS_SESSION_BUS_ADDRESS="disabled:"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== sanitizer build (clang: ASan, UBSan with float-cast-overflow, the fuzz targets)"
# The libFuzzer targets live in the same build: everything is compiled with
# -fsanitize=fuzzer-no-link, only hjfuzz links libFuzzer itself.
sanitize_start=$SECONDS
"$root/scripts/sanitize-build.sh" "$sanitize_build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
    ctest --test-dir "$sanitize_build" --output-on-failure -j "$jobs" -LE kill
echo "sanitizer stage: $((SECONDS - sanitize_start)) s"

echo "== all tests passed"
