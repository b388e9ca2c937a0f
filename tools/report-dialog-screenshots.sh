#!/usr/bin/env bash
# Takes the documentation screenshots of the exception dialogs under a virtual X server:
# the short dialog, the detailed dialog collapsed and with each of its pages, the send
# window and the reproduce request, over the fixture report of tools/reportdialogs
# (rendered by hj_report_dialogs). Output: docs/screenshots/.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
on_screen "$build/bin/hj_report_dialogs" "$out"
