#!/usr/bin/env bash
# Installs the npm packages that tests use as real peers (an SMTP server and a mail
# parser), exactly as locked in tests/reports-net/node/package-lock.json. Runs again only
# when the lock file changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/tests/reports-net/node"
stamp="$dir/node_modules/.hj-lock-stamp"
if [ -f "$stamp" ] && cmp -s "$stamp" "$dir/package-lock.json"; then
    exit 0
fi
echo "Installing the npm test peers"
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
cp "$dir/package-lock.json" "$stamp"
