#!/usr/bin/env bash
# Takes the documentation screenshots of the reporter's dialog for a frozen program, under
# a virtual X server: capturedemo blocks its GUI thread for three seconds with a watchdog
# time-out of one second; the watchdog reports the hang and starts the reporter, which
# renders its short dialog and the call-stack page of its detailed dialog.
# Output: docs/screenshots/frozen-reporter-short.png and frozen-reporter-callstack.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
source "$(dirname "$0")/shots/reporter-shots.sh"
reporter_shots capturedemo.elf hang --timeout-ms 1000 --block-ms 3000
