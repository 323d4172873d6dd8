#!/usr/bin/env bash
# Builds the browser site into build-web/wasm/site (static files, relative paths): the cross
# build with Debian's emscripten imports the native build-time tools (png_embed, cp437_fontgen),
# which come from the native build in $MIRKALON_NATIVE_BUILD when set (./test passes its own),
# or else are built in build-web/native. Prints the site's folder last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
native=${MIRKALON_NATIVE_BUILD:-build-web/native}
if [ -z "${MIRKALON_NATIVE_BUILD:-}" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRKALON_TESTS=OFF -DMIRKALON_BENCH=OFF >/dev/null
fi
cmake --build "$native" -j"$jobs" --target png_embed cp437_fontgen >/dev/null 2>&1 ||
  cmake --build "$native" --target png_embed cp437_fontgen
tools=$root/build-web/tools
mkdir -p "$tools"
for t in png_embed cp437_fontgen; do
  cp -f "$(find "$native" -type f -name "$t" -perm -u+x | head -n1)" "$tools/$t"
done
# Debian's emscripten runs its JavaScript steps on the machine's node, which finds acorn here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cmake -S web -B build-web/wasm -DCMAKE_TOOLCHAIN_FILE="$root/cmake/web-toolchain.cmake" \
  -DMIRKALON_NATIVE_TOOLS="$tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web/wasm -j"$jobs" --target site >/dev/null
echo "$root/build-web/wasm/site"
