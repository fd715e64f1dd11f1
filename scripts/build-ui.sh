#!/usr/bin/env bash
# Installs the page's npm modules from the lock file (only when it changed) and builds ui/dist.
set -euo pipefail
cd "$(dirname "$0")/../ui"
stamp=node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
npm run --silent build
