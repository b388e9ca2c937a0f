#!/usr/bin/env bash
# Takes the documentation screenshots of the reporter's leak list dialog, under a virtual X
# server: capturedemo leaks three records from a known function; at its exit the leak
# report starts the reporter, which renders its short dialog and the call-stack page of
# its detailed dialog (the leak groups).
# Output: docs/screenshots/leak-reporter-short.png and leak-reporter-callstack.png.
set -euo pipefail
source "$(dirname "$0")/shots/prepare.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The reporter the leak report starts: the real one, rendering into the documentation folder.
cat >"$work/reporter" <<SCRIPT
#!/usr/bin/env bash
"$build/bin/Reporter" "\$@" --shot "$out"
touch "$work/done"
SCRIPT
chmod +x "$work/reporter"
on_screen bash -c '
    "$1/bin/capturedemo" leak --log "$2/log" --reporter "$2/reporter" >/dev/null
    for i in $(seq 100); do [ -e "$2/done" ] && exit 0; sleep 0.1; done
    echo "the reporter did not finish" >&2; exit 1
' _ "$build" "$work"
cat "$work/log/capturedemo.elf"
