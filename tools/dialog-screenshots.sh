#!/usr/bin/env bash
# Takes the screenshots of a message box (with the program's caption in full) and of Qt's
# file dialog in Chinese, under a virtual X server with a window manager (openbox), so the
# title bars are drawn as on a desktop. Output: docs/screenshots/message-box.png and
# docs/screenshots/file-dialog.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
home="$(mktemp -d "$build/dialog-shots.XXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/模版" "$home/桌面"
touch "$home/模版/支票类模版.set" "$home/模版/进账单类模版.set"
HOME="$home" on_screen bash -c 'openbox & wm=$!; sleep 1; "$1" "$2"; rc=$?; kill $wm; exit $rc' \
    _ "$build/bin/hj_dialog_screens" "$out"
