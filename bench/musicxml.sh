#!/usr/bin/env bash
# Times korvala --format musicxml against --format ascii on the generated
# 1-million-note file, the two taking turns in one run, with the peak memory
# of each, and checks the targets. See bench/README.md (its figures: bench/HISTORY.md, "MusicXML").
#
#   bench/musicxml.sh [--reps N] [--notes N] [--keep DIR] [--build-dir DIR]
#
# Exit status 0 when every target is met, 1 when one is missed, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
reps=9
parse_options bench/musicxml.sh "--reps reps N" "--notes notes N" "--keep keep DIR" \
    "--build-dir build DIR" -- "$@"

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing cmake ninja-build g++ time libcli11-dev libpugixml-dev nlohmann-json3-dev

build_release korvala gen_midi
korvala="$build/korvala/korvala"

enter_work "$keep"
line=$("$build/bench/gen_midi" --notes "$notes" song.mid)  # song.mid: T tracks, N notes, B bytes
read -r _ tracks _ n _ _ _ <<<"$line"

# --drums keeps every track, so both formats write every note. musicxml-1 is
# the writer on one thread, as small songs and --threads 1 have it: shown, not
# checked.
modes=(ascii musicxml musicxml-1)
command_for() {
    case "$1" in
    musicxml-1) echo "$korvala -f musicxml --threads 1 --drums song.mid" ;;
    *) echo "$korvala -f $1 --drums song.mid" ;;
    esac
}


load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A med rss
for mode in "${modes[@]}"; do : >"times.$mode"; done
for ((r = 0; r < reps; r++)); do  # interleaved: load from elsewhere falls on both alike
    for mode in "${modes[@]}"; do
        timing_file="times.$mode"
        # shellcheck disable=SC2046
        run_once $(command_for "$mode")
    done
done
for mode in "${modes[@]}"; do
    med[$mode]=$(median <"times.$mode")
    # shellcheck disable=SC2046
    rss[$mode]=$(peak_and_cpu $(command_for "$mode") | cut -d' ' -f1)
done
# shellcheck disable=SC2046
bytes=$($(command_for musicxml) | wc -c)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

limit=$(korvala_limit_kib "$n" "$tracks")  # the writer holds a bounded window of measures on top

echo
echo "song.mid: $n notes, $tracks tracks; median of $reps runs; load $load_before before, $load_after after"
echo "MusicXML output: $bytes bytes"
printf "%-11s %10s %8s %10s %10s\n" format "wall ms" "/ascii" "peak MiB" "limit MiB"
for mode in "${modes[@]}"; do
    printf "%-11s %10s %8s %10s %10s\n" "$mode" "$(ms "${med[$mode]}")" \
        "$(ratio "${med[$mode]}" "${med[ascii]}")" "$(mib "${rss[$mode]}")" "$(mib "$limit")"
done

echo
echo "targets:"
check "time korvala -f musicxml / -f ascii" "$(ratio "${med[musicxml]}" "${med[ascii]}")" 3
check "peak KiB, korvala -f musicxml" "${rss[musicxml]}" "$limit"
exit $failed
