#!/usr/bin/env bash
# Checks that host/'s folders depend one way: a file includes headers of its own layer or of
# layers below it, never above; and that the run kit (host/kit/) includes no platform library
# (SDL, libpng, libsndfile, signals) and has no browser-only code. Prints each file that breaks a
# rule and exits 1 then; run by ctest.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Bottom to top; a folder's layer is its first match.
layers=(kit/files kit/sound kit/picture kit/keys kit/modules kit/options kit/run native window front programs)
layer_of() {
  local path=$1 i
  for i in "${!layers[@]}"; do
    case "$path" in "host/${layers[$i]}/"*) echo "$i"; return ;; esac
  done
  echo -1
}
# Within the kit's lowest five, no folder reads another's.
bottom=4

status=0
while IFS= read -r file; do
  own=$(layer_of "$file")
  if [ "$own" -lt 0 ]; then
    echo "$file: in no layer of host/ (scripts/check-host-layers.sh names them)"
    status=1
    continue
  fi
  while IFS= read -r header; do
    other=$(layer_of "$header")
    [ "$(dirname "$header")" = "$(dirname "$file")" ] && continue
    if [ "$other" -gt "$own" ] || { [ "$other" -le "$bottom" ] && [ "$own" -le "$bottom" ] && [ "$other" -ne "$own" ]; }; then
      echo "$file includes $header, a layer above its own or beside it"
      status=1
    fi
  done < <(sed -n 's/^#include "\(host\/[^"]*\)".*/\1/p' "$file")
done < <(find host -name '*.cpp' -o -name '*.hpp' | sort)

# The kit has no platform in it.
if grep -rnE '^#include <(SDL|png|sndfile|csignal|signal\.h|termios)' host/kit; then
  echo "host/kit/ includes a platform library (above)"
  status=1
fi
if grep -rn '__EMSCRIPTEN__' host/kit; then
  echo "host/kit/ has browser-only code (above)"
  status=1
fi
exit $status
