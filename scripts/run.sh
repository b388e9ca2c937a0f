#!/usr/bin/env bash
# Builds the program and starts it. Its program folder (settings, templates, logs)
# is the folder of the executable: build/bin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HJ_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
exec "$build/bin/Brevanta" "$@"
