#!/usr/bin/env bash
# Installs what the browser build and its tests need and are missing, saying which: Debian's
# emscripten and chromium, and the test driver's node packages from web/tests/package-lock.json.
# Usage: scripts/install-web-deps.sh build|test
set -euo pipefail
cd "$(dirname "$0")/.."

# The native tools (png_embed, the font generator) come first, so the native build's packages too.
scripts/install-deps.sh run
wanted=(emscripten)
[ "${1:-build}" = test ] && wanted+=(chromium)

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "These packages are needed; install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing with apt-get: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-build}" = test ] && [ ! -d web/tests/node_modules/playwright-core ]; then
  echo "Installing the web tests' node packages (npm ci, from the committed lockfile)"
  (cd web/tests && npm ci --no-audit --no-fund --ignore-scripts)
fi
