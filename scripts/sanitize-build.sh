#!/usr/bin/env bash
# Configures and builds the sanitizer build: clang with ASan and UBSan (float-cast-overflow
# included), the windows, billtool and the fuzz targets (hjfuzz); no benchmarks.
#   scripts/sanitize-build.sh <build folder> [target ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DHJ_SANITIZE=ON -DHJ_FUZZ=ON -DHJ_WIDGETS=ON -DHJ_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$build" --target "$@"
else
    cmake --build "$build"
fi
