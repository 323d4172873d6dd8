#!/usr/bin/env bash
# Makes what can be handed out, in $MIRKALON_PACKAGE_OUT (default dist/):
#   mirkalon_VERSION_ARCH.deb   the Debian package: the programs, the song, the manual pages, the
#                               desktop entry and icon, the AppStream metadata and the web site
#   mirkalon-web-VERSION.zip    the web site alone, one folder of static files with relative paths
# It builds the web site (scripts/build-web.sh, in $MIRKALON_WEB_BUILD, default build-web), then a
# release build for /usr in $MIRKALON_PACKAGE_BUILD (default build-package) that installs that
# site, and runs cpack's DEB generator on it. Each file is written beside its place and renamed
# into it when whole.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh package
# The site's build: Debian's emscripten and the site's node packages, unless they are there.
if ! command -v emcc >/dev/null || [ ! -d web/packages/node_modules/libflacjs ]; then scripts/install-web-deps.sh build; fi
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
build=${MIRKALON_PACKAGE_BUILD:-build-package}
web=${MIRKALON_WEB_BUILD:-build-web}
out=${MIRKALON_PACKAGE_OUT:-dist}
for v in build web out; do case "${!v}" in /*) ;; *) printf -v "$v" '%s' "$root/${!v}" ;; esac; done
version=$(sed -n 's/^project(mirkalon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt's project()" >&2; exit 1; }

# Debian's hardening and build flags (dpkg-buildflags), as its own packages are built with; they
# take effect when the package's build folder is first configured.
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# The package's build, for /usr: the programs look for their song in ../share/mirkalon, and
# their manual pages name /usr/share/mirkalon.
configure() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DMIRKALON_TESTS=OFF -DMIRKALON_BENCH=OFF "$@" >/dev/null
}
configure
site=$(MIRKALON_WEB_BUILD="$web" MIRKALON_NATIVE_BUILD="$build" scripts/build-web.sh | tail -n1)
configure -DMIRKALON_WEB_SITE="$site"
cmake --build "$build" -j"$jobs"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p "$out"

# Moves or copies $1 to $2 through a partial file beside it.
place() {
  cp -f "$1" "$2.partial"
  mv -f "$2.partial" "$2"
}
deb=$(find "$build/packages" -maxdepth 1 -name "mirkalon_${version}_*.deb" | head -n1)
[ -n "$deb" ] || { echo "package.sh: cpack made no mirkalon_${version}_*.deb" >&2; exit 1; }
place "$deb" "$out/$(basename "$deb")"

# The zip holds one folder, so that it unpacks beside whatever else is there.
stage=$(mktemp -d "$out/.web-zip.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp -r "$site" "$stage/mirkalon-web-$version"
(cd "$stage" && cmake -E tar cf "mirkalon-web-$version.zip" --format=zip "mirkalon-web-$version")
place "$stage/mirkalon-web-$version.zip" "$out/mirkalon-web-$version.zip"

echo "$out/$(basename "$deb")"
echo "$out/mirkalon-web-$version.zip"
