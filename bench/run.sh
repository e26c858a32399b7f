#!/usr/bin/env bash
# Times tabcli against midicsv and against the cost of moving its bytes on
# generated files, alone and with every other core kept busy, and checks the
# performance and memory targets. One run: build, generate, time, report.
# See bench/README.md.
#
#   bench/run.sh [--reps N] [--quick] [--keep DIR] [--build-dir DIR]
#
# Exit status 0 when every target is met, 1 when one is missed, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
reps=7
quick=0
parse_options bench/run.sh "--reps reps N" "--quick quick" "--keep keep DIR" "--build-dir build DIR" -- "$@"

# ---- tools ------------------------------------------------------------------

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing midicsv cmake ninja-build g++ time

# ---- build ------------------------------------------------------------------

# Only the two programs: the benchmark needs neither the tests nor the desktop program.
build_release tabcli gen_midi
tabcli="$build/cli/tabcli"
gen="$build/bench/gen_midi"

# ---- files --------------------------------------------------------------------

enter_work "$keep"

# name, generator arguments
if [ "$quick" = 1 ]; then
    files=("n10k --notes 10000" "n100k --notes 100000" "n1M --notes 1000000"
           "t6553 --short-tracks 6553" "t65535 --short-tracks 65535"
           "e1 --empty-tracks 1" "e65535 --empty-tracks 65535")
else
    files=("n10k --notes 10000" "n100k --notes 100000" "n200k --notes 200000"
           "n1M --notes 1000000" "n2M --notes 2000000"
           "t6553 --short-tracks 6553" "t65535 --short-tracks 65535"
           "e1 --empty-tracks 1" "e65535 --empty-tracks 65535")
fi
declare -A notes tracks bytes
names=()
for entry in "${files[@]}"; do
    read -r name args <<<"$entry"
    # shellcheck disable=SC2086
    line=$("$gen" $args "$name.mid")   # name.mid: T tracks, N notes, B bytes
    read -r _ t _ n _ b _ <<<"$line"
    tracks[$name]=$t; notes[$name]=$n; bytes[$name]=$b
    names+=("$name")
done

# ---- timing -------------------------------------------------------------------

peak_kib() {  # Maximum resident set size, median of three runs, in KiB (it varies by pages)
    local i
    for i in 1 2 3; do
        { /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null || true; } |
            awk -F': ' '/Maximum resident set size/ { print $2 }'
    done | median
}

declare -A med status rss
modes=(plain hlsa midicsv)
command_for() {  # mode, file
    case "$1" in
    plain) echo "$tabcli $2" ;;
    hlsa) echo "$tabcli -h -l -s -a $2" ;;
    midicsv) echo "midicsv $2" ;;
    esac
}
for name in "${names[@]}"; do
    f="$name.mid"
    for mode in "${modes[@]}"; do : >"times.$name.$mode"; done
    # Interleaved, so a burst of load from elsewhere hits all three alike.
    for ((r = 0; r < reps; r++)); do
        for mode in "${modes[@]}"; do
            timing_file="times.$name.$mode"
            # shellcheck disable=SC2046
            run_once $(command_for "$mode" "$f")
            status[$name.$mode]=$last_status
        done
    done
    for mode in "${modes[@]}"; do
        med[$name.$mode]=$(median <"times.$name.$mode")
        # shellcheck disable=SC2046
        rss[$name.$mode]=$(peak_kib $(command_for "$mode" "$f"))
    done
    echo "timed $name" >&2
done

# ---- against the cost of moving the bytes, alone and busy ------------------------

# The floor of a conversion is cat of the input and of the report tabcli
# writes, into a pipe that another cat drains, the same kind of sink tabcli's
# report goes to in pipe mode. Four commands take turns on n1M: tabcli and
# midicsv into /dev/null, tabcli and the floor through the pipe.
pipe_tabcli() { "$tabcli" -h -l -s -a "$1" | cat >/dev/null; }
pipe_floor() { cat "$1" "$2" | cat >/dev/null; }

# The load generator: one busy loop for every core but one.
busy_pids=()
start_load() {
    local i
    for ((i = 1; i < $(nproc); i++)); do
        (while :; do :; done) &
        busy_pids+=($!)
    done
}
stop_load() {
    [ ${#busy_pids[@]} -gt 0 ] || return 0
    kill "${busy_pids[@]}" 2>/dev/null || true
    wait "${busy_pids[@]}" 2>/dev/null || true
    busy_pids=()
}
trap 'stop_load; [ -n "$keep" ] || rm -rf "$work"' EXIT

declare -A cmp_med load_at
compare_n1M() {  # label: alone (no load of its own) or busy
    local label=$1 r mode
    "$tabcli" -h -l -s -a n1M.mid >n1M.report 2>/dev/null || true
    for mode in hlsa midicsv pipe floor; do : >"times.cmp.$label.$mode"; done
    for ((r = 0; r < reps; r++)); do
        timing_file="times.cmp.$label.hlsa"; run_once "$tabcli" -h -l -s -a n1M.mid
        timing_file="times.cmp.$label.midicsv"; run_once midicsv n1M.mid
        timing_file="times.cmp.$label.pipe"; run_once pipe_tabcli n1M.mid
        timing_file="times.cmp.$label.floor"; run_once pipe_floor n1M.mid n1M.report
    done
    # At the end: the load average lags the load by many seconds.
    load_at[$label]=$(cut -d' ' -f1-3 /proc/loadavg)
    for mode in hlsa midicsv pipe floor; do
        cmp_med[$label.$mode]=$(median <"times.cmp.$label.$mode")
    done
    echo "compared n1M, $label" >&2
}
compare_n1M alone
start_load
compare_n1M busy
stop_load

# ---- report -------------------------------------------------------------------

# Memory allowance: 48 bytes a note, 256 bytes a track, 16 MiB, in KiB.
limit_kib() { echo $(((48 * notes[$1] + 256 * tracks[$1]) / 1024 + 16384)); }

echo
echo "tabcli against midicsv, median of $reps runs, wall ms; peak RSS in MiB (tabcli -h -l -s -a, allowance, midicsv)"
printf "%-7s %8s %6s %9s | %9s %9s %9s | %7s %7s | %7s %7s %7s | %s\n" \
    file notes tracks bytes tabcli "-h-l-s-a" midicsv plain/m hlsa/m rss limit m.rss status
footnote=0
for name in "${names[@]}"; do
    st="${status[$name.plain]}/${status[$name.hlsa]}/${status[$name.midicsv]}"
    rp=$(ratio "${med[$name.plain]}" "${med[$name.midicsv]}" 3)
    rh=$(ratio "${med[$name.hlsa]}" "${med[$name.midicsv]}" 3)
    if [ "${tracks[$name]}" -ge 32768 ]; then rp="n/a*"; rh="n/a*"; footnote=1; fi
    printf "%-7s %8s %6s %9s | %9s %9s %9s | %7s %7s | %7s %7s %7s | %s\n" \
        "$name" "${notes[$name]}" "${tracks[$name]}" "${bytes[$name]}" \
        "$(ms "${med[$name.plain]}")" "$(ms "${med[$name.hlsa]}")" "$(ms "${med[$name.midicsv]}")" \
        "$rp" "$rh" \
        "$(ms $((rss[$name.hlsa] * 1000 / 1024)))" "$(ms $(($(limit_kib "$name") * 1000 / 1024)))" \
        "$(ms $((rss[$name.midicsv] * 1000 / 1024)))" "$st"
done
[ "$footnote" = 0 ] || echo "*: midicsv reads a track count from 32768 up as negative and reads no track at all"
echo "status: exit statuses of tabcli, tabcli -h -l -s -a, midicsv (tabcli ends with 1 after a conversion)"

echo
echo "n1M side by side, median of $reps runs, wall ms: tabcli -h -l -s -a and midicsv into /dev/null;"
echo "the same tabcli and the floor (cat of the file and of the report) into a pipe drained by cat"
printf "%-6s %-16s | %9s %9s %7s | %9s %9s %7s\n" run "load after" tabcli midicsv t/m pipe floor p/f
for label in alone busy; do
    printf "%-6s %-16s | %9s %9s %7s | %9s %9s %7s\n" "$label" "${load_at[$label]}" \
        "$(ms "${cmp_med[$label.hlsa]}")" "$(ms "${cmp_med[$label.midicsv]}")" \
        "$(ratio "${cmp_med[$label.hlsa]}" "${cmp_med[$label.midicsv]}" 3)" \
        "$(ms "${cmp_med[$label.pipe]}")" "$(ms "${cmp_med[$label.floor]}")" \
        "$(ratio "${cmp_med[$label.pipe]}" "${cmp_med[$label.floor]}" 3)"
done
echo "busy: $(($(nproc) - 1)) busy loops of the benchmark's own on the other cores"

# What an empty track costs: the peak of e65535 above that of e1, a track.
per_track_bytes() { awk -v big="${rss[e65535.$1]}" -v small="${rss[e1.$1]}" \
    'BEGIN { printf "%.0f", (big - small) * 1024 / 65534 }'; }
if [ -n "${rss[e65535.plain]:-}" ]; then
    echo
    echo "memory of an empty track: e65535 peak $(ms $((rss[e65535.plain] * 1000 / 1024))) MiB," \
        "e1 $(ms $((rss[e1.plain] * 1000 / 1024))) MiB: $(per_track_bytes plain) bytes a track"
fi

# ---- targets --------------------------------------------------------------------

have() { [ -n "${notes[$1]:-}" ]; }

echo
echo "targets:"
for label in alone busy; do
    check "tabcli -h -l -s -a / midicsv, n1M, $label" \
        "$(ratio "${cmp_med[$label.hlsa]}" "${cmp_med[$label.midicsv]}" 3)" 0.12
    check "tabcli -h -l -s -a / floor, pipe, n1M, $label" \
        "$(ratio "${cmp_med[$label.pipe]}" "${cmp_med[$label.floor]}" 3)" 3
done
# 18.3 MiB: the peak on n1M before this benchmark checked it.
check "peak RSS KiB, n1M, tabcli -h -l -s -a" "${rss[n1M.hlsa]}" 18739
for pair in "n10k n100k" "n100k n1M" "n200k n2M" "t6553 t65535"; do
    read -r small big <<<"$pair"
    if ! have "$small" || ! have "$big"; then continue; fi
    for mode in plain hlsa; do
        check "time $big / $small, tabcli $mode" "$(ratio "${med[$big.$mode]}" "${med[$small.$mode]}" 3)" 11
        check "memory $big / $small, tabcli $mode" "$(ratio "${rss[$big.$mode]}" "${rss[$small.$mode]}" 3)" 11
    done
done
if have e1 && have e65535; then
    for mode in plain hlsa; do
        check "bytes an empty track, e65535 over e1, tabcli $mode" "$(per_track_bytes $mode)" 255
    done
fi
for name in "${names[@]}"; do
    for mode in plain hlsa; do
        check "peak RSS KiB, $name, tabcli $mode" "${rss[$name.$mode]}" "$(limit_kib "$name")"
    done
done
for name in "${names[@]}"; do
    for mode in plain hlsa; do
        if [ "${status[$name.$mode]}" != 1 ]; then
            echo "NOTE tabcli $mode on $name ended with status ${status[$name.$mode]}, not 1"
        fi
    done
done
exit $failed
