#!/usr/bin/env bash
# Screenshots of the cheque page's look-up over a large address book (100,000 made-up
# units from bench/lookup/make_address_book.py), under a virtual X server.
# Output: docs/screenshots/cheque-lookup.png and cheque-dropdown.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"

# The program folder lies outside the temporary folder, as the program wants it.
work="$(mktemp -d "$build/cheque-screens.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/lookup/make_address_book.py" "$work/往来单位数据.txt" "${HJ_UNITS:-100000}"
on_screen "$build/bin/hj_chequescreens" "$out" "$work"
