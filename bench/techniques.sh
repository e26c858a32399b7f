#!/usr/bin/env bash
# Times korvala's ascii and json with playing techniques read on every track
# (--techniques all: the rules run over every note) against the same runs
# with --techniques off, side by side in one run on the generated
# 1-million-note file, counts their instructions on one thread, and checks
# the target: at most 1.15 times, in instructions and in time. See
# bench/README.md, section "Playing techniques".
#
#   bench/techniques.sh [--reps N] [--notes N] [--build-dir DIR]
#
# Exit status 0 when the target is met, 1 when it is missed, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
reps=11
parse_options bench/techniques.sh "--reps reps N" "--notes notes N" "--build-dir build DIR" -- "$@"

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing cmake ninja-build g++ time libcli11-dev

build_release korvala gen_midi
korvala="$build/korvala/korvala"

enter_work
"$build/bench/gen_midi" --notes "$notes" song.mid >/dev/null

# t1: on one thread, where the reading's share is seen whole.
modes=("ascii off" "ascii all" "json off" "json all" "ascii-t1 off" "ascii-t1 all" "json-t1 off" "json-t1 all")
command_for() {
    set -- $1
    case "$1" in
    *-t1) echo "$korvala -f ${1%-t1} --threads 1 --drums --techniques $2 song.mid" ;;
    *) echo "$korvala -f $1 --drums --techniques $2 song.mid" ;;
    esac
}
time_in_turns "$reps" "${modes[@]}"
declare -A med
for mode in "${modes[@]}"; do med[$mode]=$(median <"times.${mode// /-}"); done

echo "song.mid: $notes notes; wall: median of $reps runs"
printf "%-12s %10s %8s\n" mode "wall ms" "/off"
for mode in "${modes[@]}"; do
    format=${mode% *}
    printf "%-12s %10s %8s\n" "$mode" "$(ms "${med[$mode]}")" "$(ratio "${med[$mode]}" "${med[$format off]}")"
done
# Instructions on one thread, which the load from elsewhere does not move:
# the cost the target is checked on.
install_missing valgrind
declare -A ir
for mode in "ascii-t1 off" "ascii-t1 all" "json-t1 off" "json-t1 all"; do
    # shellcheck disable=SC2046
    ir[$mode]=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $(command_for "$mode") 2>&1 >/dev/null |
        awk '/refs:/ { gsub(",", "", $NF); print $NF }')
done
echo
echo "instructions (callgrind, --threads 1):"
for mode in "ascii-t1 off" "ascii-t1 all" "json-t1 off" "json-t1 all"; do
    format=${mode% *}
    printf "%-12s %14s %8s\n" "$mode" "${ir[$mode]}" "$(ratio "${ir[$mode]}" "${ir[$format off]}")"
done
echo
echo "targets:"
for format in ascii-t1 json-t1; do
    check "instructions korvala ${format%-t1}, techniques all / off" "$(ratio "${ir[$format all]}" "${ir[$format off]}")" 1.15
done
for format in ascii json; do
    check "time korvala $format, techniques all / off" "$(ratio "${med[$format all]}" "${med[$format off]}")" 1.15
done
exit $failed
