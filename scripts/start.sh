#!/usr/bin/env bash
# Starts the built program (the folder of the executable is given first, the program's
# arguments follow). The program refuses to run from inside the temporary folder, where an
# unpacked archive would lie; a checkout there (a clone into /tmp, say) therefore gets its
# program folder under the home folder, ~/衡笺, where settings, templates and logs stay,
# and the program is copied there and started from there.
set -euo pipefail
bin="$1"
shift
tmp="$(realpath -m "${TMPDIR:-/tmp}")"
dir="$(realpath -m "$bin")"
case "$dir/" in
"$tmp"/*)
    home_dir="$HOME/衡笺"
    mkdir -p "$home_dir"
    # The program with what it starts and reads beside itself: the reporter, the upgrader
    # and the map that names the procedures in exception reports. A copy still running
    # keeps its own file: the new one replaces it by rename.
    for file in Brevanta Brevanta.map Reporter Reporter.map Upgrader; do
        if [ -e "$bin/$file" ]; then
            cp -f "$bin/$file" "$home_dir/.$file.new"
            mv -f "$home_dir/.$file.new" "$home_dir/$file"
        fi
    done
    echo "The build folder lies inside the temporary folder ($tmp), where the program does not run."
    echo "Program folder: $home_dir (settings, templates and print logs are kept there)."
    exec "$home_dir/Brevanta" "$@"
    ;;
*)
    exec "$bin/Brevanta" "$@"
    ;;
esac
