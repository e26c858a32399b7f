#!/usr/bin/env bash
# Builds the Debian packages from the release build and checks them with
# lintian:
#   scripts/package.sh   -> build/package/korvala_VERSION_ARCH.deb          (korvala, tabcli; no Qt)
#                           build/package/korvala-desktop_VERSION_ARCH.deb  (TAB; depends on korvala)
# Install the command line alone with `apt install ./build/package/korvala_*.deb`,
# or both with `apt install ./build/package/korvala_*.deb ./build/package/korvala-desktop_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/korvala_*.deb build/package/korvala-desktop_*.deb
(cd build/package && cpack -G DEB >/dev/null)
# Errors fail the build; warnings that do not apply are overridden, with
# their reasons, in packaging/PACKAGE.lintian-overrides.
for deb in build/package/korvala_*.deb build/package/korvala-desktop_*.deb; do
    lintian --fail-on error --no-tag-display-limit "$deb"
    echo "built $deb"
done
