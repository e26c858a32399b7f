#!/usr/bin/env bash
# Each program the tests run is installed by a package that
# scripts/packages.sh lists among what is installed before the tests run. A
# program that came only with a later step (or by hand) makes a test skip or
# fail on a fresh machine although it passes here.
#   tests/package/test_tools_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/packages.sh"
listed=" ${BUILD_PACKAGES[*]} ${TEST_PACKAGES[*]} "

# The programs the test suite starts, and what it needs them for.
tools=(
    xvfb-run   # the window titles on a virtual X display
    xprop      # reads those titles
    pdftotext  # the printed pages' text
    pdfinfo    # the printed pages' size
    mscore3    # MusicXML read back by a score editor
    parallel   # the batch's shards run side by side
)
failed=0
for tool in "${tools[@]}"; do
    path=$(command -v "$tool") || { echo "$tool: not installed (scripts/packages.sh installs it)"; failed=1; continue; }
    owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | grep -v '^diversion' | head -1 | cut -d: -f1) || true
    if [ -z "$owner" ]; then
        echo "$tool: $path comes from no Debian package"; failed=1
    elif [[ "$listed" != *" $owner "* ]]; then
        echo "$tool: its package $owner is not among the build and test packages of scripts/packages.sh"; failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "every program the tests run comes from a listed package"
exit "$failed"
