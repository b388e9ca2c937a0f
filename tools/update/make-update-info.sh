#!/usr/bin/env bash
# Publishing an update: the information file for a program file, signed with Ed25519.
#
#   make-update-info.sh --new-key KEY.pem
#       makes a key pair and prints the public key, for -DHJ_UPDATE_PUBLIC_KEY=...
#   make-update-info.sh --public-key KEY.pem
#       prints the public key of an existing key pair
#   make-update-info.sh KEY.pem PROGRAM VERSION > BrevantaUpInfo.txt
#       the information file (CRLF lines) for PROGRAM, served beside it as Brevanta.exe
#
# VERSION is one to four decimal parts ("1.2" is 1.2.0.0). VersionSignature covers the
# version together with the program file ("Brevanta-update\nVersion=a.b.c.d\n", then the
# file's bytes), so nobody can announce an older release as a newer one; the program
# takes nothing else. Signature covers the file alone, for programs made before the
# version was signed, which read only that.
# The private key never goes into the repository.
set -euo pipefail

hex() { od -An -v -tx1 | tr -d ' \n'; }
public_key() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | hex; echo; }

case "${1:-}" in
--new-key)
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    public_key "$2"
    ;;
--public-key)
    public_key "$2"
    ;;
*)
    [ $# -eq 3 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
    key="$1" program="$2" version="$3"
    if ! [[ "$version" =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,3}$ ]]; then
        echo "VERSION must be one to four decimal parts of at most nine digits: $version" >&2
        exit 2
    fi
    # The four parts as the program writes them: no leading zeros, missing parts 0.
    IFS=. read -r -a parts <<<"$version"
    while [ "${#parts[@]}" -lt 4 ]; do parts+=(0); done
    version="$((10#${parts[0]})).$((10#${parts[1]})).$((10#${parts[2]})).$((10#${parts[3]}))"
    md5="$(md5sum "$program" | cut -d' ' -f1)"
    message="$(mktemp)"
    trap 'rm -f "$message"' EXIT
    { printf 'Brevanta-update\nVersion=%s\n' "$version"; cat "$program"; } >"$message"
    signature="$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$message" | hex)"
    file_signature="$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$program" | hex)"
    printf 'MD5String=%s\r\nVersion=%s\r\nVersionSignature=%s\r\nSignature=%s\r\n' \
        "$md5" "$version" "$signature" "$file_signature"
    ;;
esac
