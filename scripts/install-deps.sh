#!/usr/bin/env bash
# Installs the Debian packages the project needs and are missing, saying which.
# Usage: scripts/install-deps.sh run|test|web|web-test|package
set -euo pipefail

# console-setup-linux carries the Terminus console fonts the text-mode font is built from;
# libsndfile writes the listening files; libstb-dev's stb_image_write (a header) encodes the
# programs' and the page's PNGs alike; libpng reads PNGs in the asset tools and the tests.
build_packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev zlib1g-dev libgtest-dev libbenchmark-dev console-setup-linux
  libsndfile1-dev libstb-dev)
# Without a display, ./run renders a video through ffmpeg.
run_packages=(ffmpeg)
# Tests also run the window under a virtual display, encode video, and play real modules
# (the game music of tecnoballz-data), and build the fuzz targets with clang.
test_packages=(xvfb xauth ffmpeg tecnoballz-data clang libclang-rt-14-dev)
# The listening file's frequency bands are measured with FFTW.
test_packages+=(libfftw3-dev)
# The installed files' checks: the manual pages through groff and lexgrog, the desktop entry and
# the AppStream metadata through their validators.
test_packages+=(groff-base man-db desktop-file-utils appstream)
# The Debian package: cpack's DEB generator finds the programs' libraries with dpkg-shlibdeps
# (dpkg-dev), after telling executables by file.
package_packages=(dpkg-dev file)

# The browser build (its tools that run at build time are native) and its tests' browsers.
# Debian's nodejs carries no npm; the site's and the tests' node packages come through it.
# The tests run the pages in the three engines, each through its own WebDriver: Chromium,
# Firefox ESR, and WebKitGTK's MiniBrowser (in libwebkit2gtk-4.1-0, which webkit2gtk-driver's
# WebKitWebDriver depends on) on a virtual display; Firefox plays only through a sound server,
# which the tests start with a null sink.
web_packages=(emscripten nodejs npm)
web_test_packages=(chromium firefox-esr webkit2gtk-driver xvfb xauth pulseaudio)

case "${1:-run}" in
  run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  web) wanted=("${build_packages[@]}" "${run_packages[@]}" "${web_packages[@]}") ;;
  web-test) wanted=("${build_packages[@]}" "${run_packages[@]}" "${web_packages[@]}" "${web_test_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  *) echo "usage: $0 run|test|web|web-test|package" >&2; exit 2 ;;
esac

# A machine may have its own Node.js (nodesource's brings npm along, and conflicts with Debian's
# npm): where the command is there, its package is not needed.
declare -A command_of=([nodejs]=node [npm]=npm)

missing=()
for p in "${wanted[@]}"; do
  if [ -n "${command_of[$p]:-}" ] && command -v "${command_of[$p]}" >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "These packages are needed but this is not a Debian-style system: ${missing[*]}" >&2
  exit 1
fi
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
# Another install (a second build, unattended upgrades) may hold dpkg's lock: wait for it.
wait_lock=(-o DPkg::Lock::Timeout=900)
"${as_root[@]}" apt-get "${wait_lock[@]}" update -qq
"${as_root[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
