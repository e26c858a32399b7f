#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the page's module and its browser tests, the sanitizer build (with
# -Werror), then a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --workflow --preset dev
# The page in headless Chromium against the korvala just built.
KORVALA=build/dev/korvala/korvala scripts/web.sh test
cmake --workflow --preset ci
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
