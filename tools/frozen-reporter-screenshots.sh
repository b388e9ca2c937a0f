#!/usr/bin/env bash
# Takes the documentation screenshots of the reporter's dialog for a frozen program, under
# a virtual X server: capturedemo blocks its GUI thread for three seconds with a watchdog
# time-out of one second; the watchdog reports the hang and starts the reporter, which
# renders its short dialog and the call-stack page of its detailed dialog.
# Output: docs/screenshots/frozen-reporter-short.png and frozen-reporter-callstack.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The reporter the watchdog starts: the real one, rendering into the documentation folder.
cat >"$work/reporter" <<SCRIPT
#!/usr/bin/env bash
"$build/bin/Reporter" "\$@" --shot "$out"
touch "$work/done"
SCRIPT
chmod +x "$work/reporter"
on_screen bash -c '
    "$1/bin/capturedemo" hang --timeout-ms 1000 --block-ms 3000 --log "$2/log" --reporter "$2/reporter"
    for i in $(seq 100); do [ -e "$2/done" ] && exit 0; sleep 0.1; done
    echo "the reporter did not finish" >&2; exit 1
' _ "$build" "$work"
cat "$work/log/capturedemo.log"
