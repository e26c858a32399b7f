#!/usr/bin/env bash
# Installs what is missing, builds both programs and converts the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing "${BUILD_PACKAGES[@]}"

cmake --preset release -DTAB_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release
build/release/examples/make_example build/release/example.mid
# tabcli ends a completed conversion with status 1.
status=0
build/release/cli/tabcli -h -a build/release/example.mid || status=$?
[ "$status" -eq 1 ] || { echo "setup: the example did not convert (status $status)" >&2; exit 1; }
