#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the sanitizer build (with -Werror), then a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --workflow --preset dev
cmake --workflow --preset ci
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
