#!/usr/bin/env bash
# Prints the default cheque (103,040.56) and the default real-time transfer form (3,333.33)
# of a fresh program folder through the CUPS queue HJ_PDF (scripts/cups.sh starts it), the
# program put together as it runs, and renders the two PDFs with pdftoppm (100 dpi, a grey
# line around each sheet): the paper each default template prints on, every item on it.
# Output: docs/screenshots/paper-cheque.png and docs/screenshots/paper-real-time.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
"$root/scripts/cups.sh" start >/dev/null
queue="${HJ_CUPS_QUEUE:-HJ_PDF}"
pdfs="${HJ_CUPS_PDF_DIR:-/var/spool/cups-pdf-hj}"

# The program folder lies outside the temporary folder, as the program wants it.
work="$(mktemp -d "$build/paper-screens.XXXXXX")"
trap 'rm -rf "$work"' EXIT
on_screen "$build/bin/hj_paperscreens" "$work" "$queue" | tee "$work/printed.txt"

# cups-pdf writes the job title's Chinese characters as numbers into the file name and
# cuts it short; the PDF's own title keeps the bill number that ends it. A PDF is taken
# once its size stays put.
wait_for_pdf() {
    local number="$1" last=-1 size pdf="" f
    for _ in $(seq 1 180); do
        if [ -z "$pdf" ]; then
            for f in "$pdfs"/*.pdf; do
                if [ -f "$f" ] && pdfinfo "$f" 2>/dev/null | head -n 1 | grep -q "^Title:.*$number"; then
                    pdf="$f"
                fi
            done
        fi
        if [ -n "$pdf" ]; then
            size="$(stat -c %s "$pdf")"
            if [ "$size" -gt 0 ] && [ "$size" = "$last" ]; then
                echo "$pdf"
                return 0
            fi
            last="$size"
        fi
        sleep 0.5
    done
    echo "no PDF for bill number $number in $pdfs" >&2
    return 1
}

while read -r kind number; do
    case "$kind" in
        cheque | real-time) ;;
        *) continue ;;
    esac
    pdf="$(wait_for_pdf "$number")"
    pdftoppm -png -r 100 -singlefile "$pdf" "$out/paper-$kind"
    rm -f "$pdf"
    # A grey line around the sheet shows its edges.
    convert "$out/paper-$kind.png" -bordercolor '#999999' -border 1 "$out/paper-$kind.png"
    echo "$out/paper-$kind.png"
done <"$work/printed.txt"
