#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it with lintian.
#   scripts/package.sh            -> build/package/korvala_VERSION_ARCH.deb
# Install it with `apt install ./build/package/korvala_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/korvala_*.deb)
# Errors fail the build; warnings that do not apply are overridden, with
# their reasons, in packaging/lintian-overrides.
lintian --fail-on error --no-tag-display-limit "$deb"
echo "built $deb"
