#!/usr/bin/env bash
# Takes the screenshots of a message box (with the program's caption in full) and of Qt's
# file dialog in Chinese, under a virtual X server with a window manager (openbox), so the
# title bars are drawn as on a desktop. Output: docs/screenshots/message-box.png and
# docs/screenshots/file-dialog.png. Then, on a 1024 × 768 screen, the program's windows
# over made-up print logs (bench/datawindow/make_print_logs.py): a print log in the data
# window and 软件设置 over the main window, the whole screen each
# (docs/screenshots/data-print-log-screen.png, docs/screenshots/software-settings-over-main.png).
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
home="$(mktemp -d "$build/dialog-shots.XXXXXX")"
work="$(mktemp -d "$build/window-shots.XXXXXX")"
trap 'rm -rf "$home" "$work"' EXIT
mkdir -p "$home/模版" "$home/桌面"
touch "$home/模版/支票类模版.set" "$home/模版/进账单类模版.set"
HOME="$home" on_screen bash -c 'openbox & wm=$!; sleep 1; "$1" "$2"; rc=$?; kill $wm; exit $rc' \
    _ "$build/bin/hj_dialog_screens" "$out"

/usr/bin/python3 "$root/bench/datawindow/make_print_logs.py" "$work" 60 5 "$(date +%Y)"
HOME="$home" xvfb-run -a -s "-screen 0 1024x768x24" \
    bash -c 'openbox & wm=$!; sleep 1; "$1" --windows "$2" "$3"; rc=$?; kill $wm; exit $rc' \
    _ "$build/bin/hj_dialog_screens" "$out" "$work"
