#!/usr/bin/env bash
# Screenshots of the data window under a virtual X server: the address book, a print log
# and a combined query result, over made-up data (bench/lookup/make_address_book.py and
# bench/datawindow/make_print_logs.py). Output: docs/screenshots/data-*.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"

# The program folder lies outside the temporary folder, as the program wants it.
work="$(mktemp -d "$build/data-screens.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/lookup/make_address_book.py" "$work/往来单位数据.txt" 60
/usr/bin/python3 "$root/bench/datawindow/make_print_logs.py" "$work" 3000 12 "$(date +%Y)"
on_screen "$build/bin/hj_datascreens" "$out" "$work"
