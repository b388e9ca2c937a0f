#!/usr/bin/env bash
# Starts or stops the CUPS scheduler with a cups-pdf queue named HJ_PDF, whose
# PDFs land in $HJ_CUPS_PDF_DIR (default /var/spool/cups-pdf-hj). Tests print
# through this queue and read the PDFs back.
set -euo pipefail

queue="${HJ_CUPS_QUEUE:-HJ_PDF}"
outdir="${HJ_CUPS_PDF_DIR:-/var/spool/cups-pdf-hj}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

start() {
    # cups-pdf writes every user's jobs into one folder the tests can read.
    $sudo mkdir -p "$outdir"
    $sudo chmod 1777 "$outdir"
    conf=/etc/cups/cups-pdf.conf
    if ! grep -q "^Out $outdir\$" "$conf" 2>/dev/null; then
        $sudo sed -i -e '/^Out /d' -e '/^AnonDirName /d' -e '/^UserUMask /d' "$conf"
        printf 'Out %s\nAnonDirName %s\nUserUMask 0000\n' "$outdir" "$outdir" | $sudo tee -a "$conf" >/dev/null
    fi
    if ! lpstat -r 2>/dev/null | grep -q "is running"; then
        if command -v systemctl >/dev/null 2>&1 && systemctl is-system-running >/dev/null 2>&1; then
            $sudo systemctl start cups
        else
            $sudo /usr/sbin/cupsd
        fi
        for _ in $(seq 1 50); do
            lpstat -r 2>/dev/null | grep -q "is running" && break
            sleep 0.2
        done
    fi
    lpstat -r | grep -q "is running" || { echo "CUPS did not start" >&2; exit 1; }
    if ! lpstat -p "$queue" >/dev/null 2>&1; then
        ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
        $sudo lpadmin -p "$queue" -v cups-pdf:/ -P "$ppd" -E
    fi
    $sudo cupsenable "$queue"
    $sudo cupsaccept "$queue"
    echo "CUPS queue $queue ready, PDFs in $outdir"
}

stop() {
    if lpstat -r 2>/dev/null | grep -q "is running"; then
        if command -v systemctl >/dev/null 2>&1 && systemctl is-system-running >/dev/null 2>&1; then
            $sudo systemctl stop cups || true
        else
            $sudo pkill -x cupsd || true
        fi
    fi
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
