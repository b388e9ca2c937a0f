#!/usr/bin/env bash
# One full online update on loopback, under a virtual X server:
#   the old version runs -> double click on the version panel -> the offer -> download
#   with progress -> checks -> Upgrader -> the new version runs.
# Builds the program with a signing key made for this run (never committed), makes a
# "new version" from the same build by stamping its version note 1.0.0.x+1, signs it
# with the publishing script, serves both over HTTPS from a test authority on
# 127.0.0.1, and drives the real program with xdotool.
# Output: docs/screenshots/update-offer.png, update-download.png (the update window),
# update-download-screen.png, update-none.png (the new version's own check), and a log (printed, and kept in the run folder).
#
#   tools/update-demo.sh --key-in-settings
# runs the same update with the program as scripts/run.sh builds it (build/, no key built
# in): first without 升级公钥 in Brevanta.ini (update-settings-key-missing.png, the message
# saying what to set), then with it (update-settings-key-*.png for the steps above).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/docs/screenshots"
title='衡笺通用票据打印软件'
case "${1:-}" in
--key-in-settings) export HJ_DEMO_KEY_IN_SETTINGS=1 ;;
--on-screen) : "${HJ_DEMO_KEY_IN_SETTINGS:=0}" ;;
*) export HJ_DEMO_KEY_IN_SETTINGS=0 ;;
esac
if [ "$HJ_DEMO_KEY_IN_SETTINGS" = 1 ]; then
    demo="${HJ_BUILD_DIR:-$root/build}"
    keys="$root/build-update-demo/keys"
    prefix=update-settings-key-
else
    demo="${HJ_DEMO_BUILD_DIR:-$root/build-update-demo}"
    keys="$demo/keys"
    prefix=update-
fi

if [ "${1:-}" != "--on-screen" ]; then
    "$root/scripts/setup.sh"
    mkdir -p "$keys" "$out"
    key="$keys/update-key.pem"
    [ -f "$key" ] || "$root/tools/update/make-update-info.sh" --new-key "$key" >/dev/null
    if [ "$HJ_DEMO_KEY_IN_SETTINGS" = 1 ]; then
        # The program of the README's build command, without a key of its own.
        [ -f "$demo/CMakeCache.txt" ] || "$root/scripts/build.sh"
        if grep -q '^HJ_UPDATE_PUBLIC_KEY:STRING=.' "$demo/CMakeCache.txt"; then
            echo "$demo is built with an update key; --key-in-settings needs a build without one" >&2
            exit 1
        fi
    else
        public="$("$root/tools/update/make-update-info.sh" --public-key "$key")"
        cmake -S "$root" -B "$demo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHJ_BENCH=OFF \
            -DHJ_UPDATE_PUBLIC_KEY="$public" \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
    fi
    cmake --build "$demo" -j4 --target Brevanta Upgrader hj_versionpanel
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --on-screen
fi
key="$keys/update-key.pem"

# ---- on the virtual screen ----
work="$demo/update-run"
rm -rf "$work"
mkdir -p "$work/prog" "$work/tmp" "$work/run" "$work/home" "$work/server"
chmod 700 "$work/run"
log="$work/update-run.log"
: >"$log"
start_ns=$(date +%s%N)
note() { printf '%8.3f s  %s\n' "$(( ($(date +%s%N) - start_ns) / 1000000 ))e-3" "$*" | tee -a "$log"; }
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
unset XDG_CONFIG_HOME

prog="$work/prog/Brevanta"
cp "$demo/bin/Brevanta" "$demo/bin/Upgrader" "$work/prog/"
# The version in the program's note (NT_VERSION, owner Hengjian).
version_of() {
    python3 - "$1" <<'EOF'
import subprocess, sys
out = subprocess.run(["readelf", "-n", sys.argv[1]], capture_output=True, text=True, check=True).stdout
data = out.split("NT_VERSION")[1].split("description data:")[1].split("\n")[0]
print(bytes.fromhex(data.replace(" ", "")).rstrip(b"\0").decode())
EOF
}
old_version="$(version_of "$prog")"

# The new version: the same build with the next version in its note.
objcopy --dump-section .note.hengjian="$work/note.bin" "$prog"
new_version="$(python3 - "$work/note.bin" "$old_version" <<'EOF'
import sys
path, old = sys.argv[1], sys.argv[2]
parts = old.split(".")
parts[-1] = str(int(parts[-1]) + 1)
new = ".".join(parts)
assert len(new) == len(old), "the version text must keep its length"
data = open(path, "rb").read()
assert data.count(old.encode() + b"\0") == 1
open(path, "wb").write(data.replace(old.encode() + b"\0", new.encode() + b"\0"))
print(new)
EOF
)"
objcopy --update-section .note.hengjian="$work/note.bin" "$prog" "$work/new.exe"
site="$work/server/www/site/Brevanta"
mkdir -p "$site"
cp "$work/new.exe" "$site/Brevanta.exe"
"$root/tools/update/make-update-info.sh" "$key" "$work/new.exe" "$new_version" \
    >"$site/BrevantaUpInfo.txt"

# The loopback server: HTTPS from a test authority, the program file at 10 MB/s.
mkfifo "$work/server.in"
python3 "$root/tests/update/update_server.py" --dir "$work/server" --rate 10000000 \
    <"$work/server.in" >"$work/server.out" &
server_pid=$!
exec 3>"$work/server.in"
for _ in $(seq 100); do grep -q PORT "$work/server.out" 2>/dev/null && break; sleep 0.1; done
port="$(cut -d' ' -f2 "$work/server.out")"
address="https://127.0.0.1:$port/slow/site"
settings() {
    printf '[升级]\r\n升级网址=%s\r\n升级根证书=%s\r\n%s' "$address" "$work/server/ca.pem" "${1:-}" |
        iconv -f UTF-8 -t GBK >"$work/prog/Brevanta.ini"
}
settings

new_pid=""
cleanup() {
    [ -n "$new_pid" ] && kill "$new_pid" 2>/dev/null || true
    exec 3>&-
    wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT

shot() { import -window "$1" "$out/$prefix${2#update-}"; note "screenshot docs/screenshots/$prefix${2#update-}"; }
wait_window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1; }
press_return() { xdotool windowfocus --sync "$1" key --clearmodifiers Return; }
# A double click on the version panel of window $1; the message box it brings up is
# shot as $2 and answered with Return.
check_and_answer() {
    xdotool mousemove --window "$1" "$panel_x" "$panel_y" click --repeat 2 --delay 80 1
    local box
    box="$(wait_window '^衡笺提示')"
    sleep 0.5
    shot root "$2"
    press_return "$box"
}

note "old version $old_version, offered version $new_version, update address $address"
note "program file md5 $(md5sum "$prog" | cut -d' ' -f1), new file md5 $(md5sum "$work/new.exe" | cut -d' ' -f1)"
"$prog" 2>>"$work/program.err" &
old_pid=$!
main_window="$(wait_window "^$title\$")"
note "old version running: pid $old_pid, window $main_window"
read -r panel_x panel_y < <("$demo/bin/hj_versionpanel" "$work/prog")
sleep 1

if [ "$HJ_DEMO_KEY_IN_SETTINGS" = 1 ]; then
    # No key built in and none set: the panel says what to set, and nothing is fetched.
    check_and_answer "$main_window" update-missing.png
    note "without 升级公钥: the message says what to set"
    settings "升级公钥=$("$root/tools/update/make-update-info.sh" --public-key "$key")"$'\r\n'
    note "升级公钥 written into Brevanta.ini"
    sleep 0.5
fi

xdotool mousemove --window "$main_window" "$panel_x" "$panel_y" click --repeat 2 --delay 80 1
note "double click on the version panel at $panel_x,$panel_y"
question="$(wait_window '^衡笺提示')"
note "offer shown"
sleep 0.5
shot root update-offer.png
press_return "$question"
note "offer accepted"

updater="$(wait_window '^软件升级')"
note "update window open"
sleep 1.2
shot "$updater" update-download.png
shot root update-download-screen.png

for _ in $(seq 300); do
    state="$(awk '{print $3}' "/proc/$old_pid/stat" 2>/dev/null || echo gone)"
    [ "$state" = Z ] || [ "$state" = gone ] && break
    sleep 0.1
done
wait "$old_pid" || true
note "old version ended"

for _ in $(seq 300); do
    candidate="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)"
    if [ -n "$candidate" ]; then
        new_pid="$(xdotool getwindowpid "$candidate")"
        [ "$new_pid" != "$old_pid" ] && break
    fi
    new_pid=""
    sleep 0.1
done
[ -n "$new_pid" ] || { note "FAILED: no new version came up"; exit 1; }
note "new version running: pid $new_pid, window $candidate"
note "  /proc/$new_pid/exe -> $(readlink "/proc/$new_pid/exe")"
note "  its md5 $(md5sum "/proc/$new_pid/exe" | cut -d' ' -f1), version note $(version_of "$prog")"
note "  Brevanta.old md5 $(md5sum "$prog.old" | cut -d' ' -f1) (the old version, kept)"
note "  Brevanta.new left: $([ -e "$prog.new" ] && echo yes || echo no)"
note "  upgrader ran from: $(stat -c '%A %n' "$work"/tmp/hj-upgrade-* | tr '\n' ' ')"
sleep 1.5

# The new version finds nothing newer.
check_and_answer "$candidate" update-none.png
note "second check in the new version: no newer version"
[ -s "$work/program.err" ] && note "program stderr: $(tr '\n' ' ' <"$work/program.err")"
note "log kept at $log"
