#!/usr/bin/env bash
# Takes the documentation screenshots of the template windows under a virtual X server:
# the print-position settings window with the default cheque template, and the print
# preview of a filled cheque over a generated cheque-form picture with its ruler
# (rendered by hj_template_screens). Output: docs/screenshots/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HJ_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
"$root/scripts/build.sh"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/hj_template_screens" "$out"
