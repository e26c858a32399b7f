# What bench/korvala.sh and bench/musicxml.sh share: unit conversions, the
# memory allowance and the target check. Sourced, not run.

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# korvala's allowance in KiB: tabcli's (48 bytes a note, 2 KiB a track,
# 16 MiB) and 16 bytes a note more.
korvala_limit_kib() {  # notes, tracks
    echo $(((64 * $1 + 2048 * $2) / 1024 + 16384))
}

# Prints a PASS or FAIL line and sets failed=1 on a miss.
failed=0
check() {  # description, value, limit: passes when value <= limit
    local verdict
    verdict=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v <= l) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || failed=1
    printf "%-4s %-48s %10s (at most %s)\n" "$verdict" "$1" "$2" "$3"
}
