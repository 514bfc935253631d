#!/usr/bin/env bash
# Builds the Debian packages corvane and corvaned (into build-deb/packages/):
# installs what is missing, builds with Debian's hardening flags and a /usr
# prefix, and packs with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${BUILD:-build-deb}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$BUILD" -G Ninja -DCORVANE_GUI=ON -DCORVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
ninja -C "$BUILD"
rm -f "$BUILD"/packages/*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$BUILD"/packages/*.deb
