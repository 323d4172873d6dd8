#!/usr/bin/env bash
# The browser suite (./test runs it after the native one): installs emscripten, chromium and the
# test driver's node packages if missing, builds the site and the native programs it is compared
# with, and runs web/tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-web-deps.sh test
site=$(scripts/build-web.sh | tail -n1)
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --build build-web/native -j"$jobs" --target mirkalon velmor >/dev/null
cd web/tests
MIRKALON_SITE="$site" MIRKALON_NATIVE="$PWD/../../build-web/native" node --test --test-concurrency=1 web.test.mjs
