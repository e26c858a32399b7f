#!/usr/bin/env bash
# Runs two tabcli builds over the same MIDI files with several option sets and
# reports every difference in output bytes or exit status. For refactorings
# that must leave every report as it was.
#
#   scripts/compare-reports.sh OLD_TABCLI NEW_TABCLI [GEN_MIDI]
#
# The files: tests/cli/realworld/*.mid, tests/win/fixtures/*.mid and, when
# GEN_MIDI (bench/gen_midi) is given, a few small generated files.
# Exit status 0 when all runs agree, 1 when one differs, 2 on a usage error.
set -uo pipefail

[ $# -ge 2 ] || { echo "usage: scripts/compare-reports.sh OLD_TABCLI NEW_TABCLI [GEN_MIDI]" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2") gen=${3:+$(realpath "$3")}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$root"/tests/cli/realworld/*.mid "$root"/tests/win/fixtures/*.mid)
if [ -n "$gen" ]; then
    "$gen" --notes 300 --seed 1 "$work/gen_300.mid" >/dev/null
    "$gen" --notes 2000 --tracks 7 --seed 2 "$work/gen_2000.mid" >/dev/null
    "$gen" --notes 500 --division 24 --seed 3 "$work/gen_div24.mid" >/dev/null
    "$gen" --short-tracks 40 --seed 4 "$work/gen_short.mid" >/dev/null
    files+=("$work"/gen_*.mid)
fi

option_sets=("" "-h -l -s -a" "-r" "-f -t 12" "-d" "-c 10 -l" "-c 49 -h" "-p -a" "-g 1 -a"
             "-g 2 -h" "-g 3 -f" "-t -40 -a" "-t 40 -f -a" "-o -d" "-v" "-c 9" "-t 41")

runs=0 differ=0
for f in "${files[@]}"; do
    cp "$f" "$work/song.mid"
    for opts in "${option_sets[@]}"; do
        # A fixed name in a scratch folder: the report names the file it read.
        (cd "$work" && "$old" $opts song.mid </dev/null >old.out 2>&1; echo "exit $?" >>old.out)
        (cd "$work" && "$new" $opts song.mid </dev/null >new.out 2>&1; echo "exit $?" >>new.out)
        runs=$((runs + 1))
        if ! cmp -s "$work/old.out" "$work/new.out"; then
            differ=$((differ + 1))
            echo "DIFFERS: $(basename "$f") with '$opts'"
            diff "$work/old.out" "$work/new.out" | head -10
        fi
    done
    # The -n form writes the report to a file instead.
    (cd "$work" && "$old" -h -a -n old.tab song.mid </dev/null >/dev/null 2>&1)
    (cd "$work" && "$new" -h -a -n new.tab song.mid </dev/null >/dev/null 2>&1)
    runs=$((runs + 1))
    cmp -s "$work/old.tab" "$work/new.tab" || { differ=$((differ + 1)); echo "DIFFERS: $(basename "$f") with -n"; }
done
# A file that is not there, and one too short for a header.
for name in missing.mid short.mid; do
    printf 'MThd\0\0' >"$work/short.mid"
    (cd "$work" && "$old" -d $name </dev/null >old.out 2>&1; echo "exit $?" >>old.out)
    (cd "$work" && "$new" -d $name </dev/null >new.out 2>&1; echo "exit $?" >>new.out)
    runs=$((runs + 1))
    cmp -s "$work/old.out" "$work/new.out" || { differ=$((differ + 1)); echo "DIFFERS: $name"; }
done
echo "$runs runs over ${#files[@]} files, $differ differ"
[ "$differ" -eq 0 ]
