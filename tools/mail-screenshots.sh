#!/usr/bin/env bash
# Screenshots of the envelope, express-waybill and real-time transfer pages filled in,
# under a virtual X server. The waybill prints into a PDF file of the program folder, so
# no printer is needed.
# Output: docs/screenshots/mail-*.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"

# The program folder lies outside the temporary folder, as the program wants it.
work="$(mktemp -d "$build/mail-screens.XXXXXX")"
trap 'rm -rf "$work"' EXIT
on_screen "$build/bin/hj_mailscreens" "$out" "$work"
