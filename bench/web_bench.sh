#!/usr/bin/env bash
# The page against the command on the benchmark's 100-thousand-note file, in
# one run: the page (headless Chromium, from the drop to the tab on screen)
# runs the same command line as korvala natively (process start to exit).
# Also prints the time the page takes to show a typical song again after a
# change, and its first-load size: every file it loads, gzip -9.
# See bench/HISTORY.md, section "The web page".
#
#   bench/web_bench.sh [--reps N] [--notes N]
#
# Exit status 0 when the page takes at most 3 times korvala and loads less
# than 1 MB compressed, 1 when not, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
reps=7
notes=100000
while [ $# -gt 0 ]; do
    case "$1" in
    --reps) reps=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    *) echo "usage: bench/web_bench.sh [--reps N] [--notes N]" >&2; exit 2 ;;
    esac
done

"$root/scripts/web.sh" build >/dev/null
. "$root/scripts/packages.sh"
install_missing "${WEB_TEST_PACKAGES[@]}" cmake ninja-build g++
install_npm
(cd "$root/tests/web" && [ -d node_modules/puppeteer-core ] || PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
build="$root/build/bench"
cmake --preset release -S "$root" -B "$build" -DTAB_BUILD_TESTS=OFF -DTAB_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$build" -j 6 --target korvala gen_midi >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/gen_midi" --notes "$notes" "$work/song.mid" >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

typical=$root/tests/win/fixtures/demo.mid
result=$(node "$root/bench/web_bench.mjs" "$work/song.mid" "$reps" "$typical" | tail -n 1)
page_ms=$(node -e 'for (const t of JSON.parse(process.argv[1]).times) console.log(t.toFixed(1))' "$result" | median)
rerender_ms=$(node -e 'for (const t of JSON.parse(process.argv[1]).rerender) console.log(t.toFixed(1))' "$result" | median)
mapfile -t args < <(node -e 'for (const a of JSON.parse(process.argv[1]).command) console.log(a)' "$result")

native=()
for _ in $(seq "$reps"); do
    start=$(date +%s%N)
    (cd "$work" && "$build/korvala/korvala" "${args[@]}" song.mid >/dev/null 2>&1)
    native+=($(( ($(date +%s%N) - start) / 1000 )))
done
native_ms=$(printf '%s\n' "${native[@]}" | awk '{ printf "%.1f\n", $1 / 1000 }' | median)

# What a first visit transfers: the page, its script, style, worker, service
# worker and module (the service worker's copy comes from the browser's cache).
load_bytes=0
for f in index.html app.js style.css worker.js sw.js tabweb.js tabweb.wasm; do
    load_bytes=$((load_bytes + $(gzip -9c "$root/web/$f" | wc -c)))
done

ratio=$(awk -v p="$page_ms" -v n="$native_ms" 'BEGIN { printf "%.2f", p / n }')
echo "file: $notes notes; command: korvala ${args[*]} song.mid"
echo "page (drop to tab shown), median of $reps: $page_ms ms"
echo "korvala natively, median of $reps:         $native_ms ms"
echo "ratio: $ratio (target at most 3)"
echo "re-render of $(basename "$typical") after a change, median of $reps: $rerender_ms ms"
echo "first load, gzip -9: $load_bytes bytes (target under 1000000)"
awk -v r="$ratio" -v b="$load_bytes" 'BEGIN { exit !(r <= 3 && b < 1000000) }'
