#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format-14 makes of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/data/' | grep -v '/generated/' || true)
[ ${#files[@]} -eq 0 ] && exit 0
clang-format-14 --dry-run --Werror "${files[@]}"
