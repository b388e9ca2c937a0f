#!/usr/bin/env bash
# scripts/start.sh: a build inside the temporary folder runs from ~/衡笺, and says so; any
# other build runs where it is. A stand-in executable reports where it was started from.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${HJ_TEST_SCRATCH:-$PWD}/start-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

make_build() {
    mkdir -p "$1"
    printf '#!/bin/sh\necho "ran from $(dirname "$0") with $*"\n' >"$1/Brevanta"
    chmod +x "$1/Brevanta"
    for companion in Brevanta.map Reporter Reporter.map Upgrader; do
        echo "$companion of $1" >"$1/$companion"
    done
}

mkdir -p "$work/tmp" "$work/home"
make_build "$work/tmp/clone/build/bin"
out="$(TMPDIR="$work/tmp" HOME="$work/home" "$root/scripts/start.sh" "$work/tmp/clone/build/bin" a b)"
grep -q "ran from $work/home/衡笺 with a b" <<<"$out" || fail "not started from ~/衡笺: $out"
grep -q "Program folder: $work/home/衡笺" <<<"$out" || fail "the program folder is not told: $out"
[ -x "$work/home/衡笺/Brevanta" ] || fail "no program in ~/衡笺"
# The reporter, the upgrader and the maps are started or read from beside the program.
for companion in Brevanta.map Reporter Reporter.map Upgrader; do
    grep -q "$companion of $work/tmp/clone/build/bin" "$work/home/衡笺/$companion" 2>/dev/null ||
        fail "$companion was not copied beside the program"
done

# Started again, the same folder (with what the program keeps there) is used.
echo "[Main]" >"$work/home/衡笺/Brevanta.ini"
TMPDIR="$work/tmp" HOME="$work/home" "$root/scripts/start.sh" "$work/tmp/clone/build/bin" >/dev/null
[ -f "$work/home/衡笺/Brevanta.ini" ] || fail "the settings were lost"

make_build "$work/src/build/bin"
out="$(TMPDIR="$work/tmp" HOME="$work/home" "$root/scripts/start.sh" "$work/src/build/bin" c)"
[ "$out" = "ran from $work/src/build/bin with c" ] || fail "a build outside the temporary folder moved: $out"
echo "ok"
