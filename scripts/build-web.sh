#!/usr/bin/env bash
# Builds the browser site into $MIRKALON_WEB_BUILD/wasm/site (default build-web; static files,
# relative paths), with both engines' builds in it (JSPI and Asyncify): the cross build with
# Debian's emscripten imports the native build-time tools (png_embed, cp437_fontgen), which come
# from the native build in $MIRKALON_NATIVE_BUILD when set (./test passes its own), or else are
# built in $MIRKALON_WEB_BUILD/native. Prints the site's folder last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
web=${MIRKALON_WEB_BUILD:-build-web}
case "$web" in /*) ;; *) web=$root/$web ;; esac
native=${MIRKALON_NATIVE_BUILD:-$web/native}
if [ -z "${MIRKALON_NATIVE_BUILD:-}" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRKALON_TESTS=OFF -DMIRKALON_BENCH=OFF >/dev/null
fi
cmake --build "$native" -j"$jobs" --target png_embed cp437_fontgen >/dev/null 2>&1 ||
  cmake --build "$native" --target png_embed cp437_fontgen
tools=$web/tools
mkdir -p "$tools"
for t in png_embed cp437_fontgen; do
  cp -f "$(find "$native" -type f -name "$t" -perm -u+x | head -n1)" "$tools/$t"
done
# Debian's emscripten runs its JavaScript steps on the machine's node, which finds acorn here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# The project is the repository's (web/ is a folder of it); a browser build configured from web/
# alone, as it once was, starts its cache again.
if grep -qs "^CMAKE_HOME_DIRECTORY:INTERNAL=$root/web\$" "$web/wasm/CMakeCache.txt"; then
  rm -f "$web/wasm/CMakeCache.txt" "$web/wasm/asyncify/CMakeCache.txt"
fi
cmake -S . -B "$web/wasm" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/web-toolchain.cmake" \
  -DMIRKALON_NATIVE_TOOLS="$tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$web/wasm" -j"$jobs" --target site >/dev/null
echo "$web/wasm/site"
