#!/usr/bin/env bash
# Times tabcli against midicsv on generated files and checks the performance
# targets. One run: build, generate, time, report. See bench/README.md.
#
#   bench/run.sh [--reps N] [--quick] [--keep DIR] [--build-dir DIR]
#
# Exit status 0 when every target is met, 1 when one is missed, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
reps=7
quick=0
keep=""
build="$root/build/bench"
while [ $# -gt 0 ]; do
    case "$1" in
    --reps) reps=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--reps N] [--quick] [--keep DIR] [--build-dir DIR]" >&2; exit 2 ;;
    esac
done

# ---- tools ------------------------------------------------------------------

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing midicsv cmake ninja-build g++ time

# ---- build ------------------------------------------------------------------

# Only the two programs: the benchmark needs neither the tests nor the desktop program.
cmake --preset release -S "$root" -B "$build" -DTAB_BUILD_TESTS=OFF -DTAB_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$build" --target tabcli gen_midi >/dev/null
tabcli="$build/cli/tabcli"
gen="$build/bench/gen_midi"

# ---- files --------------------------------------------------------------------

if [ -n "$keep" ]; then
    work=$keep
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# name, generator arguments
if [ "$quick" = 1 ]; then
    files=("n10k --notes 10000" "n100k --notes 100000" "n1M --notes 1000000"
           "t6553 --short-tracks 6553" "t65535 --short-tracks 65535")
else
    files=("n10k --notes 10000" "n100k --notes 100000" "n200k --notes 200000"
           "n1M --notes 1000000" "n2M --notes 2000000"
           "t6553 --short-tracks 6553" "t65535 --short-tracks 65535")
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

# Runs a command once with its report thrown away and appends its wall time in
# microseconds to timing_file. The clock is read in this shell, not in a
# command substitution, so no extra fork lands inside the measured time.
# The command's status lands in last_status (tabcli ends with 1 after a conversion).
run_once() {
    local start end
    set +e
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 </dev/null
    last_status=$?
    end=${EPOCHREALTIME/./}
    set -e
    echo $((10#$end - 10#$start)) >>"$timing_file"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

peak_kib() {  # Maximum resident set size of one run, in KiB
    { /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null || true; } |
        awk -F': ' '/Maximum resident set size/ { print $2 }'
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

# ---- report -------------------------------------------------------------------

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
# Memory allowance: 48 bytes a note, 2 KiB a track, 16 MiB, in KiB.
limit_kib() { echo $(((48 * notes[$1] + 2048 * tracks[$1]) / 1024 + 16384)); }

echo
echo "tabcli against midicsv, median of $reps runs, wall ms; peak RSS in MiB (tabcli -h -l -s -a, allowance, midicsv)"
printf "%-7s %8s %6s %9s | %9s %9s %9s | %7s %7s | %7s %7s %7s | %s\n" \
    file notes tracks bytes tabcli "-h-l-s-a" midicsv plain/m hlsa/m rss limit m.rss status
footnote=0
for name in "${names[@]}"; do
    st="${status[$name.plain]}/${status[$name.hlsa]}/${status[$name.midicsv]}"
    rp=$(ratio "${med[$name.plain]}" "${med[$name.midicsv]}")
    rh=$(ratio "${med[$name.hlsa]}" "${med[$name.midicsv]}")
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

# ---- targets --------------------------------------------------------------------

failed=0
check() {  # description, value, limit: passes when value <= limit
    local verdict
    verdict=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v != "-" && v <= l) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || failed=1
    printf "%-4s %-58s %8s (at most %s)\n" "$verdict" "$1" "$2" "$3"
}
have() { [ -n "${notes[$1]:-}" ]; }

echo
echo "targets:"
check "tabcli -h -l -s -a / midicsv, n1M" "$(ratio "${med[n1M.hlsa]}" "${med[n1M.midicsv]}")" 0.2
for pair in "n10k n100k" "n100k n1M" "n200k n2M" "t6553 t65535"; do
    read -r small big <<<"$pair"
    if ! have "$small" || ! have "$big"; then continue; fi
    for mode in plain hlsa; do
        check "time $big / $small, tabcli $mode" "$(ratio "${med[$big.$mode]}" "${med[$small.$mode]}")" 11
    done
done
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
