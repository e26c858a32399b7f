#!/usr/bin/env bash
# String agreement of korvala's default placement with the six GuitarSet
# players, per player and style, the build before the fit beside this one and
# beside the same model fitted leaving each player out. Prints the Markdown
# table of bench/README.md, section "fingering against players".
#
#   bench/fingering_players.sh DATA_DIR [--before KORVALA] [--build-dir DIR] [--rounds N] [--jobs N]
#
# DATA_DIR: the training split (NAME.mid, NAME.truth.json and judge.py).
# --before: an earlier korvala to score beside this one (default and
# --merge 30 --max-span 3). The leave-one-player-out fit takes a few minutes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/fingering_players.sh DATA_DIR [--before KORVALA] [--build-dir DIR] [--rounds N] [--jobs N]" >&2; exit 2; }
data=$(cd "$1" && pwd)
shift
build="$root/build/bench"
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
    --before) pass+=(--before "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --rounds | --jobs) pass+=("$1" "$2"); shift 2 ;;
    *) echo "bench/fingering_players.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing cmake ninja-build g++ libcli11-dev python3

cmake --preset release -S "$root" -B "$build" -DTAB_BUILD_TESTS=OFF -DTAB_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$build" --target korvala >/dev/null
python3 "$root/bench/fingering_players.py" "$data" --korvala "$build/korvala/korvala" "${pass[@]}"
