# What bench/korvala.sh and bench/musicxml.sh share: timing, unit conversions,
# memory allowance and the target check. Sourced, not run.

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# korvala's allowance in KiB: tabcli's (48 bytes a note, 2 KiB a track,
# 16 MiB) and 16 bytes a note more.
korvala_limit_kib() {  # notes, tracks
    echo $(((64 * $1 + 2048 * $2) / 1024 + 16384))
}

# Timing: commands take turns, each run's wall time appended to timing_file.
run_once() {  # appends the wall time in microseconds to timing_file
    local start end
    set +e
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 </dev/null
    end=${EPOCHREALTIME/./}
    set -e
    echo $((10#$end - 10#$start)) >>"$timing_file"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Peak resident KiB, and CPU milliseconds of one run: user and system time
# of all its threads, from the shell's own timing (to the millisecond).
peak_and_cpu() {
    local kib seconds
    kib=$({ /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null || true; } |
        awk -F': ' '/Maximum resident set size/ { print $2 }')
    seconds=$({ TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1 </dev/null; } 2>&1 || true)
    echo "$kib $(awk -v u="${seconds% *}" -v s="${seconds#* }" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')"
}

# Prints a PASS or FAIL line and sets failed=1 on a miss.
failed=0
check() {  # description, value, limit: passes when value <= limit
    local verdict
    verdict=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v <= l) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || failed=1
    printf "%-4s %-48s %10s (at most %s)\n" "$verdict" "$1" "$2" "$3"
}
