#!/usr/bin/env bash
# Times korvala's formats against tabcli -h -l -s -a on the generated
# 1-million-note file, side by side in one run, with peak memory, and checks
# the targets. Every mode takes turns with the others; the 1.5 x target is
# then timed again with its three commands taking turns alone, away from
# the heavy rows. See bench/README.md (its figures by round: bench/HISTORY.md, "korvala").
#
#   bench/korvala.sh [--reps N] [--notes N] [--keep DIR] [--build-dir DIR] [--before KORVALA]
#                    [--instruments]
#
# --before times an earlier korvala binary's ascii, json and musicxml commands in the
# same run (rows "before ..."), so a change is measured under the same load.
# --instruments adds rows with every track on the guitar (--instrument guitar:
# the file's bass track makes bass tab by default), on a bass, a seven-string
# and a ukulele, with each fingering, the others checked against the
# guitar's within 5 %.
#
# Exit status 0 when every target is met, 1 when one is missed, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
reps=9
before=""
instruments=0
parse_options bench/korvala.sh "--reps reps N" "--notes notes N" "--keep keep DIR" \
    "--build-dir build DIR" "--before before KORVALA" "--instruments instruments" -- "$@"
[ -z "$before" ] || before=$(absolute_path "$before")

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing cmake ninja-build g++ time libcli11-dev

build_release tabcli korvala gen_midi
tabcli="$build/cli/tabcli"
korvala="$build/korvala/korvala"

enter_work "$keep"
line=$("$build/bench/gen_midi" --notes "$notes" song.mid)  # song.mid: T tracks, N notes, B bytes
read -r _ tracks _ n _ _ _ <<<"$line"

# korvala's formats, each against the same tabcli run: ascii and json with
# the default (playable) fingering and with tabcli's. --drums keeps every
# note, so korvala places what tabcli places.
modes=(tabcli ascii ascii-classic json json-classic classic musicxml "ascii t1" "ascii-classic t1" "json-classic t1"
       ascii-no-rhythm musicxml-chords)
[ -n "$before" ] && modes+=("before ascii" "before ascii-classic" "before json" "before json-classic" "before musicxml")
if [ "$instruments" = 1 ]; then
    for instrument in guitar bass guitar7 ukulele; do
        modes+=("ascii $instrument" "json $instrument" "ascii-classic $instrument" "json-classic $instrument")
    done
fi
command_for() {
    case "$1" in
    "before "*) command_for "${1#before }" | sed "s|^$korvala |$before |" ;;
    *" guitar" | *" guitar7" | *" bass" | *" ukulele")
        command_for "${1% *}" | sed "s|^$korvala |$korvala --instrument ${1##* } |" ;;
    *" t1") command_for "${1% t1}" | sed "s|^$korvala |$korvala --threads 1 |" ;;
    tabcli) echo "$tabcli -h -l -s -a song.mid" ;;
    ascii) echo "$korvala -f ascii --drums song.mid" ;;
    ascii-classic) echo "$korvala -f ascii --fingering classic --drums song.mid" ;;
    json) echo "$korvala -f json --drums song.mid" ;;
    json-classic) echo "$korvala -f json --fingering classic --drums song.mid" ;;
    classic) echo "$korvala -f classic --chord-names --channel-line --marker-line --analyse song.mid" ;;
    musicxml) echo "$korvala -f musicxml --drums song.mid" ;;
    ascii-no-rhythm) echo "$korvala -f ascii --no-rhythm --drums song.mid" ;;
    musicxml-chords) echo "$korvala -f musicxml --chord-names --drums song.mid" ;;
    esac
}


declare -A med rss cpu
time_in_turns "$reps" "${modes[@]}"
# The target's commands once more, taking turns among themselves alone: a
# command that follows one of the heavy rows above (fifteen threads, half a
# second of CPU) runs a few ms slower than one that follows tabcli.
pair_modes=(tabcli ascii-classic json-classic)
declare -A pair
time_prefix=pair time_in_turns "$reps" "${pair_modes[@]}"
for mode in "${pair_modes[@]}"; do pair[$mode]=$(median <"pair.$mode"); done

for mode in "${modes[@]}"; do
    med[$mode]=$(median <"times.${mode// /-}")
    : >peaks
    for ((r = 0; r < 3; r++)); do
        # shellcheck disable=SC2046
        peak_and_cpu $(command_for "$mode") >>peaks
    done
    rss[$mode]=$(cut -d' ' -f1 peaks | median)
    cpu[$mode]=$(cut -d' ' -f2 peaks | median)
done

limit=$(korvala_limit_kib "$n" "$tracks")

echo
echo "song.mid: $n notes, $tracks tracks; wall: median of $reps runs; cpu (user and system"
echo "of all threads) and peak: median of 3; t1: --threads 1"
printf "%-22s %10s %8s %8s %10s %10s\n" mode "wall ms" "/tabcli" "cpu ms" "peak MiB" "limit MiB"
for mode in "${modes[@]}"; do
    printf "%-22s %10s %8s %8s %10s %10s\n" "$mode" "$(ms "${med[$mode]}")" \
        "$(ratio "${med[$mode]}" "${med[tabcli]}")" "${cpu[$mode]}" "$(mib "${rss[$mode]}")" "$(mib "$limit")"
done

echo
echo "the target's commands alone, taking turns ($reps runs):"
for mode in "${pair_modes[@]}"; do
    printf "%-22s %10s %8s\n" "$mode" "$(ms "${pair[$mode]}")" "$(ratio "${pair[$mode]}" "${pair[tabcli]}")"
done

echo
echo "targets:"
for mode in ascii-classic json-classic; do  # the playable modes against these below
    check "time korvala $mode / tabcli -h -l -s -a" "$(ratio "${pair[$mode]}" "${pair[tabcli]}")" 1.5
done
for mode in ascii json; do
    check "time korvala $mode / $mode-classic" "$(ratio "${med[$mode]}" "${med[$mode-classic]}")" 2
done
# The rhythm line, and the key and chord symbols, against the build before them.
if [ -n "$before" ]; then
    check "time korvala ascii / before ascii" "$(ratio "${med[ascii]}" "${med[before ascii]}")" 1.2
    check "time korvala musicxml-chords / before musicxml" \
        "$(ratio "${med[musicxml-chords]}" "${med[before musicxml]}")" 1.2
fi
# Other instruments than the guitar, on the same file, in the same time.
if [ "$instruments" = 1 ]; then
    for mode in ascii json ascii-classic json-classic; do
        for instrument in bass guitar7 ukulele; do
            check "time korvala $mode --instrument $instrument / --instrument guitar" \
                "$(ratio "${med[$mode $instrument]}" "${med[$mode guitar]}")" 1.05
        done
    done
fi
for mode in "${modes[@]}"; do
    [ "$mode" = tabcli ] && continue
    [ "${mode#before }" != "$mode" ] && continue
    [ "${mode% t1}" != "$mode" ] && continue
    check "peak KiB, korvala -f $mode" "${rss[$mode]}" "$limit"
done
exit $failed
