#!/usr/bin/env bash
# Throughput of a batch command over a generated collection of small MIDI
# files (a few damaged), from 1 to N jobs, and the batch process's own peak
# memory at two collection sizes. Optionally the same collection through
# `find | xargs -P N -n 1 PER-FILE-COMMAND`, one program start per file.
#
#   bench/batch_bench.sh [--files N] [--jobs "1 2 4 8"] [--reps R] [--gen GEN_MIDI]
#                        [--per-file "tabcli -h -l -s -a"] [--keep DIR] BATCH-PROGRAM [ARGS...]
#
# BATCH-PROGRAM is run as `BATCH-PROGRAM batch DIR -o OUT -j N ARGS...`.
# Every command runs once per repetition, in turn, so load from other work on
# the machine falls on all alike; the table shows medians (default 5 runs).
# Not a test, nothing is checked.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
files=5000 jobs="" gen="" per_file="" keep="" reps=5
positional="BATCH-PROGRAM [ARGS...]"
parse_options bench/batch_bench.sh "--files files N" "--jobs jobs LIST" "--reps reps R" "--gen gen GEN_MIDI" \
    "--per-file per_file COMMAND" "--keep keep DIR" -- "$@"
set -- "${args[@]}"
batch=$1
shift
cores=$(nproc)
[ -n "$jobs" ] || jobs=$(for n in 1 2 4 8 "$cores"; do [ "$n" -le "$cores" ] && echo "$n"; done | sort -nu | xargs)
if [ -z "$gen" ]; then
    gen="$root/build/release/bench/gen_midi"
    [ -x "$gen" ] || { cmake --preset release >/dev/null && cmake --build --preset release -j 6 --target gen_midi >/dev/null; }
fi

work=${keep:-$(mktemp -d)}
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# ---- the collection ------------------------------------------------------------

collection="$work/songs"
if [ ! -d "$collection" ]; then
    echo "generating $files files in $collection" >&2
    seq 1 "$files" | xargs -P "$cores" -I{} sh -c '
        d="$1/set$(( $2 % 50 ))"; mkdir -p "$d"
        "$0" --notes $(( 20 + $2 % 200 )) --tracks $(( 1 + $2 % 4 )) --seed "$2" "$d/song$2.mid" >/dev/null' \
        "$gen" "$collection" {}
    # Damaged: cut short, and noise with a MIDI name.
    for i in $(seq 1 $((files / 500 + 1))); do
        head -c $((20 + i)) "$collection/set1/song$((50 * i + 1)).mid" >"$collection/set1/damaged$i.mid" 2>/dev/null || true
        head -c 300 /dev/urandom >"$collection/set2/noise$i.MID"
    done
fi
count=$(find "$collection" -type f | wc -l)

# Runs "$@", samples VmHWM of the process every 50 ms beside it; prints
# "seconds peak_kib". The end is taken when the process ends, not at a sample.
timed_peak() {
    local start end peak_file
    peak_file=$(mktemp)
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 &
    local pid=$!
    (
        peak=0
        while kill -0 "$pid" 2>/dev/null; do
            hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm && echo "$peak" >"$peak_file"
            sleep 0.05
        done
    ) &
    local sampler=$!
    wait "$pid" || true
    end=$(date +%s.%N)
    wait "$sampler" || true
    echo "$(echo "$end - $start" | bc) $(cat "$peak_file" 2>/dev/null || echo 0)"
    rm -f "$peak_file"
}

row() {  # what, jobs, files, seconds, peak
    printf '| %-28s | %4s | %6s | %7.2f | %8.0f | %9s |\n' "$1" "$2" "$3" "$4" "$(echo "$3 / $4" | bc -l)" "$5"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak memory of the batch process as the collection grows: four copies.
big="$work/songs-x4"
if [ ! -d "$big" ]; then
    mkdir -p "$big"
    for c in 1 2 3 4; do cp -r "$collection" "$big/copy$c"; done
fi

runs="$work/runs"
rm -rf "$runs"
mkdir -p "$runs"
for rep in $(seq 1 "$reps"); do
    echo "repetition $rep of $reps" >&2
    for n in $jobs; do
        rm -rf "$work/out"
        timed_peak "$batch" batch "$collection" -o "$work/out" -j "$n" --no-progress "$@" >>"$runs/batch-$n"
    done
    rm -rf "$work/out"
    timed_peak "$batch" batch "$big" -o "$work/out" -j "$cores" --no-progress "$@" >>"$runs/big"
    if [ -n "$per_file" ]; then
        timed_peak sh -c "find '$collection' -type f | xargs -P $cores -n 1 $per_file" >>"$runs/xargs"
    fi
done
rm -rf "$work/out"

summary_row() {  # what, jobs, files, runs file
    row "$1" "$2" "$3" "$(cut -d' ' -f1 "$4" | median)" "$(cut -d' ' -f2 "$4" | median)"
}
echo "| command                      | jobs |  files | seconds |  files/s | peak KiB  |"
echo "|------------------------------|------|--------|---------|----------|-----------|"
for n in $jobs; do summary_row "batch" "$n" "$count" "$runs/batch-$n"; done
summary_row "batch (collection x4)" "$cores" "$((count * 4))" "$runs/big"
if [ -n "$per_file" ]; then
    read -r secs _ < <(cut -d' ' -f1 "$runs/xargs" | median)
    row "find | xargs -P -n 1" "$cores" "$count" "$secs" "-"
fi

rate() { echo "$count / $(cut -d' ' -f1 "$runs/$1" | median)" | bc -l; }
top=${jobs##* }
echo
printf 'batch -j %s: %.2f times the rate of -j 1\n' "$top" "$(echo "$(rate "batch-$top") / $(rate batch-1)" | bc -l)"
case " $jobs " in *" 8 "*)
    printf 'batch -j 8: %.2f times the rate of -j 1\n' "$(echo "$(rate batch-8) / $(rate batch-1)" | bc -l)" ;;
esac
if [ -n "$per_file" ]; then
    printf 'batch -j %s: %.2f times the rate of find | xargs -P %s -n 1\n' "$cores" \
        "$(echo "$(rate "batch-$cores") / $(rate xargs)" | bc -l)" "$cores"
fi
