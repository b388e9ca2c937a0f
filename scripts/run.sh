#!/usr/bin/env bash
# Builds the program and starts it. Its program folder (settings, templates, logs) is the
# folder of the executable, build/bin; a checkout inside the temporary folder gets ~/衡笺
# instead (see start.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HJ_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
exec "$root/scripts/start.sh" "$build/bin" "$@"
