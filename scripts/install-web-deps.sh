#!/usr/bin/env bash
# Installs what the browser build and its tests need and are missing, saying which: Debian's
# emscripten and the three browser engines, the site's node packages (libFLAC) from
# web/packages/package-lock.json and the test drivers' from web/tests/package-lock.json.
# Usage: scripts/install-web-deps.sh build|test
set -euo pipefail
cd "$(dirname "$0")/.."

# The native tools (png_embed, the font generator) come first, so the native build's packages too.
if [ "${1:-build}" = test ]; then scripts/install-deps.sh web-test; else scripts/install-deps.sh web; fi

if [ ! -d web/packages/node_modules/libflacjs ]; then
  echo "Installing the site's node packages (npm ci, from web/packages/package-lock.json)"
  (cd web/packages && npm ci --no-audit --no-fund --ignore-scripts)
fi
if [ "${1:-build}" = test ] && { [ ! -d web/tests/node_modules/puppeteer-core ] || [ ! -d web/tests/node_modules/selenium-webdriver ]; }; then
  echo "Installing the web tests' node packages (npm ci, from the committed lockfile)"
  (cd web/tests && npm ci --no-audit --no-fund --ignore-scripts)
fi
