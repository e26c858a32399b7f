#!/usr/bin/env bash
# Checks that two korvala builds write the same bytes: every format and
# fingering, with and without the options that change the writers' paths,
# on the generated 1-million-note file and the real-world fixtures.
#
#   bench/korvala_same.sh OLD_KORVALA NEW_KORVALA [GEN_MIDI]
#
# Exit status 0 when every output matches, 1 when one differs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
old=$1
new=$2
gen=${3:-$root/build/bench/bench/gen_midi}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" --notes 1000000 "$work/n1M.mid" >/dev/null
files=("$work/n1M.mid" "$root"/tests/cli/realworld/*.mid "$root"/tests/win/fixtures/*.mid
    "$root"/tests/musicxml/techniques/*.mid)
settings=(
    "-f ascii"
    "-f ascii --drums"
    "-f ascii --drums --fingering classic"
    "-f ascii --drums --chord-names --stats -w 132"
    "-f ascii --drums --fingering classic --chord-names --stats"
    "-f ascii --tuning drop-d --capo 2 --merge 30"
    "-f ascii --drums --spacing proportional --chord-names"
    "-f ascii --drums --no-rhythm"
    "-f ascii --drums --grid 24 -w 60"
    "-f json"
    "-f json --drums"
    "-f json --drums --fingering classic"
    "-f json --drums --stats --merge 30"
    "-f json --drums --fingering classic --stats --tuning drop-d --capo 3"
    "-f musicxml --drums"
    "-f ascii --drums --techniques all"
    "-f ascii --drums --techniques off"
    "-f json --drums --techniques all"
    "-f json --drums --techniques off"
    "-f musicxml --drums --techniques all"
    "-f musicxml --drums --fingering classic"
    "-f classic --chord-names --channel-line --marker-line --analyse"
    "-f classic --fingering playable"
)

failed=0
compared=0
for f in "${files[@]}"; do
    for s in "${settings[@]}"; do
        # A setting the build refuses is compared too: message and status.
        # shellcheck disable=SC2086
        { "$old" $s "$f" >"$work/old.out" 2>"$work/old.err"; echo "status $?" >>"$work/old.err"; } || true
        # shellcheck disable=SC2086
        { "$new" $s "$f" >"$work/new.out" 2>"$work/new.err"; echo "status $?" >>"$work/new.err"; } || true
        compared=$((compared + 1))
        if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err" "$work/new.err"; then
            echo "DIFFERS: korvala $s $(basename "$f")"
            failed=1
        fi
    done
done
echo "$compared outputs compared over ${#files[@]} files: $([ $failed = 0 ] && echo "all the same" || echo "some differ")"
exit $failed
