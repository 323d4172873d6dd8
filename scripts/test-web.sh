#!/usr/bin/env bash
# The browser suite: installs emscripten, the browsers and the test drivers' node packages if
# missing, builds the site and the native programs it is compared with, and runs web/tests in
# Chromium, Firefox ESR and WebKitGTK (MIRKALON_BROWSERS=chromium,firefox picks some). ./test
# runs it after the native suite as
#   MIRKALON_NATIVE_BUILD=build scripts/test-web.sh
# so that the native programs and build-time tools of its own build are used;
# MIRKALON_WEB_BUILD names the browser build's folder (default build-web).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-web-deps.sh test
site=$(scripts/build-web.sh | tail -n1)
native=${MIRKALON_NATIVE_BUILD:-${MIRKALON_WEB_BUILD:-build-web}/native}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --build "$native" -j"$jobs" --target mirkalon velmor >/dev/null
programs=$(cd "$(dirname "$(find "$native" -maxdepth 3 -type f -name mirkalon -perm -u+x | head -n1)")" && pwd)
cd web/tests
# WebKitGTK draws into an X display: a virtual one of the suite's own.
MIRKALON_SITE="$site" MIRKALON_NATIVE="$programs" xvfb-run -a -s '-screen 0 1280x1024x24' \
  node --test --test-concurrency=1 web.test.mjs
