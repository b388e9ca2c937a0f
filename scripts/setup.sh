#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Safe to run again: it only
# calls apt-get when something is missing.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build pkg-config clang-format-14 binutils
    # the sanitizer build and the fuzz targets: clang with libFuzzer, ASan and UBSan
    clang-14 clang libclang-rt-14-dev
    # Qt 6 and the libraries the program links
    qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
    zlib1g-dev libminizip-dev libcurl4-openssl-dev libssl-dev libsodium-dev libfreexl-dev libxlsxwriter-dev libdw-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the start-up benchmark sees the window's first image through the X server's damage events
    libxcb-damage0-dev libxcb-xfixes0-dev
    # real peers used by tests: CUPS with a PDF queue, poppler, X server, spreadsheets, XML
    cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
    xvfb xauth xdg-utils imagemagick libxml2-utils unzip python3 python3-openpyxl python3-xlrd python3-xlwt
    # PNG chunk checker for the screenshot writer
    pngcheck
    # the update demonstration drives the real program
    xdotool
    # the look-up start benchmark types through the X server
    libxtst-dev
    # the crash tests and benchmark make the real program fault through gdb
    gdb
    # a test counts the mappings the handling of a fault makes under an address-space limit
    strace
    # report text handed to the desktop's clipboard outlives the program
    xclip
    # gio starts desktop entries the way a desktop does
    libglib2.0-bin
    # fonts the templates name resolve to these; pinyin table source
    fonts-noto-cjk unicode-data
    # Qt's own texts (file dialogs, edit menus, standard buttons) in Chinese
    qt6-translations-l10n
    # a window manager for the screenshots, so dialogs show their title bars, and for the
    # test that every window fits the screen with its frame (xprop sees it start)
    openbox x11-utils
    # the C library's debug information: the capture layer names its frames as gdb does
    libc6-dbg
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# Node.js and npm run the npm test peers; Debian's, unless a node with npm is already there.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/npm-peers.sh"
