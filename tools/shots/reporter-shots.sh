# Sourced by the reporter screenshot scripts, after prepare.sh. reporter_shots LOG ARGS...
# runs "capturedemo ARGS... --log DIR --reporter STAND_IN" on a virtual X screen; the stand-in
# starts the real reporter, which renders its dialogs into the documentation folder. Waits
# for the reporter to finish, then prints the report log LOG (a file name in DIR).
reporter_shots() {
    local log="$1"
    shift
    # Not local: the exit trap removes it after the function has returned.
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    cat >"$work/reporter" <<SCRIPT
#!/usr/bin/env bash
"$build/bin/Reporter" "\$@" --shot "$out"
touch "$work/done"
SCRIPT
    chmod +x "$work/reporter"
    on_screen bash -c '
        build="$1" work="$2"
        shift 2
        "$build/bin/capturedemo" "$@" --log "$work/log" --reporter "$work/reporter" >/dev/null
        for i in $(seq 100); do [ -e "$work/done" ] && exit 0; sleep 0.1; done
        echo "the reporter did not finish" >&2; exit 1
    ' _ "$build" "$work" "$@"
    cat "$work/log/$log"
}
