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
    [ $# -eq 3 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
    key="$1" program="$2" version="$3"
    md5="$(md5sum "$program" | cut -d' ' -f1)"
    signature="$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$program" | hex)"
    printf 'MD5String=%s\r\nVersion=%s\r\nSignature=%s\r\n' "$md5" "$version" "$signature"
    ;;
esac
