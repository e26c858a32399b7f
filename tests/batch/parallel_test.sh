#!/usr/bin/env bash
# Runs scripts/batch-parallel.sh with three shards through GNU parallel's local
# login ":" and compares with one run: the same outputs, every file in one shard.
#
#   parallel_test.sh RECIPE PROGRAM SCRATCH
set -euo pipefail
recipe=$1 program=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/in songs/rock" "$scratch/in songs/jazz/live"
for i in $(seq 1 24); do
    case $((i % 3)) in
    0) dir="$scratch/in songs/rock" ext=mid ;;
    1) dir="$scratch/in songs/jazz" ext=MID ;;
    *) dir="$scratch/in songs/jazz/live" ext=kar ;;
    esac
    printf 'MThd\0\0\0\6\0\1\0\1\0\140MTrk song %d' "$i" >"$dir/song $i.$ext"
done
printf 'MThd' >"$scratch/in songs/rock/damaged.mid"

status=0
"$program" batch "$scratch/in songs" -o "$scratch/single" --summary "$scratch/single.jsonl" || status=$?
[ "$status" -eq 1 ] || { echo "single run: exit status $status, want 1" >&2; exit 1; }

status=0
"$recipe" -S : -n 3 --summaries "$scratch/summaries" "$program" \
    "$scratch/in songs" -o "$scratch/sharded" || status=$?
[ "$status" -eq 1 ] || { echo "sharded run: exit status $status, want 1" >&2; exit 1; }

diff -r -x '.korvala-batch*' "$scratch/single" "$scratch/sharded"
[ "$(ls "$scratch/summaries" | wc -l)" -eq 3 ] || { echo "want 3 shard summaries" >&2; exit 1; }

# Every file in exactly one shard: the file records of the shards, sorted, are
# the single run's paths.
paths() { grep -h '"record":"file"' "$@" | sed 's/.*"path":"\([^"]*\)".*/\1/' | sort; }
diff <(paths "$scratch/single.jsonl") <(paths "$scratch/summaries"/*.jsonl)
[ "$(paths "$scratch/single.jsonl" | wc -l)" -eq 25 ] || { echo "want 25 files" >&2; exit 1; }
echo "3 shards through parallel -S : match one run"
