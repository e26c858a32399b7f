#!/usr/bin/env bash
# Installs what is missing, builds the three programs, and ends with korvala's
# tab of the bundled example and where the programs are.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}"

cmake --preset release -DTAB_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release
scripts/first-tab.sh build/release
