#!/usr/bin/env bash
# Builds the browser site and serves it on http://127.0.0.1:PORT/ until Ctrl+C (./run --web).
# Usage: scripts/run-web.sh [--port=N]   (default 8000)
set -euo pipefail
cd "$(dirname "$0")/.."
port=8000
for arg in "$@"; do
  case "$arg" in
    --port=*) port=${arg#--port=} ;;
    *) echo "usage: $0 [--port=N]" >&2; exit 2 ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "--port=N: N is a port number from 1 to 65535" >&2
  exit 2
fi
scripts/install-web-deps.sh build
site=$(scripts/build-web.sh | tail -n1)
echo "MIRKALON in your browser: http://127.0.0.1:$port/ (velmor: http://127.0.0.1:$port/velmor.html); Ctrl+C stops"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
