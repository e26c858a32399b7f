#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each one for a
# bounded time. Fails on any crash, leak, timeout, memory limit or sanitizer
# report; the input that caused it is left in the run's directory.
#
# Environment:
#   TAB_FUZZ_SECONDS    run time of each target (default 60)
#   TAB_FUZZ_BUILD_DIR  build directory (default build/fuzz in the tree)
#   TAB_FUZZ_TARGETS    targets to run (default: every target that was built)
#   TAB_FUZZ_JOBS       targets run side by side (default: the number of cores)
# Needs the Debian packages clang and libclang-rt-14-dev (or the runtime of
# the installed clang).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${TAB_FUZZ_BUILD_DIR:-$root/build/fuzz}")
seconds=${TAB_FUZZ_SECONDS:-60}
jobs=${TAB_FUZZ_JOBS:-$(nproc)}
all_targets=(fuzz_convert fuzz_options fuzz_report)

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ not found (Debian packages clang, libclang-rt-14-dev)" >&2
    exit 1
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DTAB_FUZZ=ON -DTAB_BUILD_TESTS=OFF -DTAB_BUILD_DESKTOP=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }

# Targets whose code is not in the tree yet are not defined by fuzz/CMakeLists.txt.
defined=$(cmake --build "$build" --target help 2>/dev/null || true)
targets=()
for t in ${TAB_FUZZ_TARGETS:-${all_targets[*]}}; do
    if grep -qw -- "$t" <<<"$defined"; then
        targets+=("$t")
    else
        echo "fuzz.sh: target $t is not defined in this tree, skipped"
    fi
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz target to run" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]}"

# One target: a fresh working corpus fed from the committed seeds and the
# regression fixtures; findings go into the run's directory. No single
# allocation may reach 32 MB: the largest the programs need for inputs of
# this size (a block of notes, the view buffer) is far below, and anything
# sized by a length or count a file announces would pass it.
run_target() {
    local t=$1 dir=$build/runs/$1
    rm -rf "$dir" && mkdir -p "$dir/corpus"
    local dict=()
    [ -f "$root/fuzz/${t#fuzz_}.dict" ] && dict=(-dict="$root/fuzz/${t#fuzz_}.dict")
    local inputs=()
    for d in "$root/fuzz/corpus/${t#fuzz_}" "$root/tests/fuzz/regressions/${t#fuzz_}"; do
        [ -d "$d" ] && inputs+=("$d")
    done
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=32 -max_len=8192 -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix="$dir/" "$dir/corpus" "${inputs[@]}" >"$dir/log" 2>&1 &&
        echo 0 >"$dir/rc" || echo $? >"$dir/rc"
}

status=0
pids=()
for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=("$!")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || true
        pids=("${pids[@]:1}")
    fi
done
wait || true

for t in "${targets[@]}"; do
    log=$build/runs/$t/log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    artifacts=$(find "$build/runs/$t" -maxdepth 1 -type f \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) -print)
    rc=$(cat "$build/runs/$t/rc" 2>/dev/null || echo missing)
    if [ "$rc" != 0 ] || [ -z "$runs" ] || [ -n "$artifacts" ] ||
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
        echo "fuzz.sh: $t FAILED (exit $rc) after ${runs:-?} runs; log: $log" >&2
        [ -n "$artifacts" ] && echo "$artifacts" >&2
        grep -E 'check failed|ERROR: |runtime error|SUMMARY' "$log" | head -n 5 >&2 || true
        grep -E '^ +#[0-9]+ 0x' "$log" | grep -v -E 'libFuzzer|fuzzer::|sanitizer|libc' |
            head -n 12 >&2 || true
        status=1
    else
        echo "fuzz.sh: $t ok, $runs runs in ${seconds} s"
    fi
done
exit $status
