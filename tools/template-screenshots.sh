#!/usr/bin/env bash
# Takes the documentation screenshots of the template windows under a virtual X server:
# the print-position settings window with the default cheque template, and the print
# preview of a filled cheque over a generated cheque-form picture with its ruler
# (rendered by hj_template_screens). Output: docs/screenshots/.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
on_screen "$build/bin/hj_template_screens" "$out"
