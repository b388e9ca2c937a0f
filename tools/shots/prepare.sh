# Sourced by the screenshot scripts: sets root, build and out (docs/screenshots/), builds
# the project, and gives on_screen, which runs a command on a virtual X screen of the
# size the documentation pictures are taken at.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${HJ_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"
"$root/scripts/build.sh"
mkdir -p "$out"

on_screen() {
    xvfb-run -a -s "-screen 0 1280x800x24" "$@"
}
