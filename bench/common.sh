# What the benchmark scripts share: their options, the build, the scratch folder, timing,
# unit conversions, memory allowance and the target check. Sourced, not run,
# with root set by the script. The options most scripts take start as
# below: the programs built into build/bench, files made in a scratch folder.
build="$root/build/bench"
keep=""
notes=1000000

# Reads the options at the front of the script's words into its variables
# and leaves the words after them in args. A declaration names an option, the
# variable it sets and, for an option that takes a value, the value's word
# in the usage line ("--reps reps N"); a flag has no third word and sets its
# variable to 1 ("--quick quick"). Words after the options are refused,
# unless positional names them for the usage line, which makes at least one
# needed. A word the declarations do not know, a missing value or a missing word
# prints the usage line and ends the script with status 2.
parse_options() {  # script, declaration..., --, words...
    local usage="usage: $1" decl name var word found
    local -a decls=()
    shift
    while [ "$1" != -- ]; do
        decls+=("$1")
        shift
    done
    shift
    for decl in "${decls[@]}"; do
        read -r name var word <<<"$decl"
        usage+=" [$name${word:+ $word}]"
    done
    [ -z "${positional:-}" ] || usage+=" $positional"
    while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do
        found=0
        for decl in "${decls[@]}"; do
            read -r name var word <<<"$decl"
            [ "$1" = "$name" ] || continue
            if [ -z "$word" ]; then
                printf -v "$var" 1
                shift
                found=1
            elif [ $# -ge 2 ]; then
                printf -v "$var" %s "$2"
                shift 2
                found=1
            fi
            break
        done
        [ "$found" = 1 ] || { echo "$usage" >&2; exit 2; }
    done
    args=("$@")
    if [ -n "${positional:-}" ]; then
        [ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
    else
        [ $# -eq 0 ] || { echo "$usage" >&2; exit 2; }
    fi
}

# A program's path from the root, for a script that runs it from elsewhere.
absolute_path() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# The release preset's programs, built into $build without the tests or the
# desktop program.
build_release() {  # targets...
    cmake --preset release -S "$root" -B "$build" -DTAB_BUILD_TESTS=OFF -DTAB_BUILD_DESKTOP=OFF >/dev/null
    cmake --build "$build" --target "$@" >/dev/null
}

# Into the folder the files are made in: the one given (--keep), or a
# scratch one removed at exit.
enter_work() {  # [dir]
    if [ -n "${1:-}" ]; then
        work=$1
        mkdir -p "$work"
    else
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
    fi
    cd "$work"
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() {  # a, b[, decimals]: "-" where b is 0
    awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { if (b > 0) printf "%.*f", d, a / b; else print "-" }'
}

# korvala's allowance in KiB: tabcli's (48 bytes a note, 2 KiB a track,
# 16 MiB) and 16 bytes a note more.
korvala_limit_kib() {  # notes, tracks
    echo $(((64 * $1 + 2048 * $2) / 1024 + 16384))
}

# Runs a command once with its output thrown away and appends its wall time
# in microseconds to timing_file. The clock is read in this shell, not in a
# command substitution, so no extra fork lands inside the measured time.
# The command's status lands in last_status (tabcli ends with 1 after a
# conversion).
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
# Every mode's command reps times, the modes taking turns so that load
# from elsewhere falls on all alike; each mode's times go to PREFIX.MODE
# (times by default; a space in a mode becomes a dash). command_for MODE
# prints the command.
#
# Every other round runs the modes backwards: a run pays for what the run
# before it left the kernel to do (pages to reclaim and zero), so a fixed
# order charges that to whichever mode always comes second.
time_in_turns() {  # reps, modes...
    local reps=$1 mode r i prefix=${time_prefix:-times}
    shift
    local -a forwards=("$@") backwards=() order
    for ((i = $# - 1; i >= 0; i--)); do backwards+=("${forwards[i]}"); done
    for mode in "$@"; do : >"$prefix.${mode// /-}"; done
    for ((r = 0; r < reps; r++)); do
        if ((r % 2)); then order=("${backwards[@]}"); else order=("${forwards[@]}"); fi
        for mode in "${order[@]}"; do
            timing_file="$prefix.${mode// /-}"
            # shellcheck disable=SC2046
            run_once $(command_for "$mode")
        done
    done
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
    verdict=$(awk -v v="$2" -v l="$3" 'BEGIN { print (v != "-" && v <= l) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || failed=1
    printf "%-4s %-58s %10s (at most %s)\n" "$verdict" "$1" "$2" "$3"
}
