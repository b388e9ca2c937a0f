#!/usr/bin/env bash
# Screenshots of the bank pages filled in (deposit slip, wire transfer, entrust letter, the
# transfer endorsement), of the task view of a deposit-slip task file and of the page during
# its batch run, under a virtual X server. Bills print into a PDF file of the program
# folder, so no printer is needed.
# Output: docs/screenshots/bank-*.png and batch-*.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"

# The program folder lies outside the temporary folder, as the program wants it.
work="$(mktemp -d "$build/bank-screens.XXXXXX")"
trap 'rm -rf "$work"' EXIT
on_screen "$build/bin/hj_bankscreens" "$out" "$work"
