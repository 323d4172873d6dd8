#!/usr/bin/env bash
# Builds the browser site into build-web/site (static files, relative paths): first the native
# build-time tools (png_embed, cp437_fontgen) in build-web/native, then the cross build with
# Debian's emscripten, which imports them. Prints the site's folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build-web/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRKALON_TESTS=OFF -DMIRKALON_BENCH=OFF >/dev/null
cmake --build build-web/native -j"$jobs" --target png_embed cp437_fontgen >/dev/null 2>&1 || cmake --build build-web/native --target png_embed cp437_fontgen
tools=$root/build-web/native/tools-bin
mkdir -p "$tools"
for t in png_embed cp437_fontgen; do
  cp -f "$(find build-web/native -type f -name "$t" -perm -u+x | head -n1)" "$tools/$t"
done
# Debian's emscripten runs its JavaScript steps on the machine's node, which finds acorn here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cmake -S web -B build-web/wasm -DCMAKE_TOOLCHAIN_FILE="$root/cmake/web-toolchain.cmake" \
  -DMIRKALON_NATIVE_TOOLS="$tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web/wasm -j"$jobs" --target site
echo "$root/build-web/wasm/site"
