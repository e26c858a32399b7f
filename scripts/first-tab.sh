#!/usr/bin/env bash
# Makes the bundled example song in a build folder, prints korvala's ASCII
# tab of it, then where the three programs are and how to run them.
#   scripts/first-tab.sh build/release
set -euo pipefail
build=${1:?usage: scripts/first-tab.sh BUILD_DIR}
korvala=$build/korvala/korvala
tabcli=$build/cli/tabcli
tab=$build/win/TAB

"$build/examples/make_example" "$build/example.mid"
"$korvala" "$build/example.mid"
# tabcli ends a completed conversion with status 1.
status=0
"$tabcli" "$build/example.mid" >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "the example did not convert with tabcli (status $status)" >&2; exit 1; }

echo
echo "korvala, tabcli and TAB are in $build; run them as:"
echo "  $korvala SONG.mid    ASCII tab ($korvala --help lists the rest)"
echo "  $tabcli SONG.mid         the classic report"
echo "  $tab                     the desktop program"
