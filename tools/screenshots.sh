#!/usr/bin/env bash
# Takes the documentation screenshots under a virtual X server: every page of the main
# window and the software settings window (rendered by hj_screenshots), plus the real
# program started on an empty desktop. Output: docs/screenshots/.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"

on_screen "$build/bin/hj_screenshots" "$out"

# The real program on a bare X screen, from a program folder of its own outside the
# temporary folder.
work="$(mktemp -d "$build/screenshot-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$build/bin/Brevanta" "$work/"
mkdir -p "$work/tmp" "$work/run"
chmod 700 "$work/run"
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" on_screen \
    bash -c '"$1/Brevanta" & pid=$!; sleep 4; import -window root "$2/desktop.png"; kill $pid; wait $pid || true' \
    _ "$work" "$out"
echo "$out/desktop.png"
