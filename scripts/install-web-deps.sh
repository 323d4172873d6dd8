#!/usr/bin/env bash
# Installs what the browser build and its tests need and are missing, saying which: Debian's
# emscripten and the three browser engines, the site's node packages (libFLAC) from
# web/packages/package-lock.json and the test drivers' from web/tests/package-lock.json.
# Usage: scripts/install-web-deps.sh build|test
set -euo pipefail
cd "$(dirname "$0")/.."

# The native tools (png_embed, the font generator) come first, so the native build's packages too.
if [ "${1:-build}" = test ]; then scripts/install-deps.sh web-test; else scripts/install-deps.sh web; fi

# npm ci in a folder; when it fails, one line on the likeliest cause of a certificate error: a
# network whose proxy signs with its own authority, which npm is then told about.
npm_ci() {
  local log
  log=$(mktemp)
  if (cd "$1" && npm ci --no-audit --no-fund --ignore-scripts) 2>&1 | tee "$log"; then
    rm -f "$log"
    return 0
  fi
  if grep -q -E 'SELF_SIGNED_CERT|UNABLE_TO_(GET_ISSUER|VERIFY)|CERT_' "$log"; then
    echo "npm could not verify the registry's certificate; behind a proxy that signs with its own" \
      "authority, name that authority's certificate in NODE_EXTRA_CA_CERTS (or npm's cafile) and run again" >&2
  fi
  rm -f "$log"
  return 1
}

if [ ! -d web/packages/node_modules/libflacjs ]; then
  echo "Installing the site's node packages (npm ci, from web/packages/package-lock.json)"
  npm_ci web/packages
fi
if [ "${1:-build}" = test ] && { [ ! -d web/tests/node_modules/puppeteer-core ] || [ ! -d web/tests/node_modules/selenium-webdriver ]; }; then
  echo "Installing the web tests' node packages (npm ci, from the committed lockfile)"
  npm_ci web/tests
fi
