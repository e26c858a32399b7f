#!/usr/bin/env bash
# Installs what is missing, checks the layout of the lines changed since the
# last whole formatting, builds, and runs every test: the normal build,
# the page's module and its browser tests, the sanitizer build (with
# -Werror), the clang build (with -Werror), the tabkit and korvala tests
# under ThreadSanitizer, a bounded fuzz run, then the Debian package,
# installed on this machine and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

# The layout first, as it is quick: every line changed since the tree's last
# whole formatting (scripts/format-check.sh --fix formats them).
scripts/format-check.sh

cmake --workflow --preset dev
# The page in headless Chromium against the korvala just built.
KORVALA=build/dev/korvala/korvala scripts/web.sh test
cmake --workflow --preset ci
# The same tree through Debian's clang, and the threaded stages (the pool,
# the ordered pipeline on atomics, the placements in segments) under
# ThreadSanitizer.
cmake --workflow --preset clang
cmake --workflow --preset tsan
scripts/fuzz.sh
# The Debian package: built, checked by lintian, installed, used and removed.
scripts/package.sh
tests/package/install_test.sh build/package/korvala_*.deb build/package/korvala-desktop_*.deb
