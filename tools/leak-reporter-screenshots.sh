#!/usr/bin/env bash
# Takes the documentation screenshots of the reporter's leak list dialog, under a virtual X
# server: capturedemo leaks three records from a known function; at its exit the leak
# report starts the reporter, which renders its short dialog and the call-stack page of
# its detailed dialog (the leak groups).
# Output: docs/screenshots/leak-reporter-short.png and leak-reporter-callstack.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
source "$(dirname "$0")/shots/reporter-shots.sh"
reporter_shots capturedemo.elf leak
