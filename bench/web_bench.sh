#!/usr/bin/env bash
# The page against the command on the benchmark's 100-thousand-note file, in
# one run: the page (headless Chromium, from the drop to the tab on screen)
# runs the same command lines as korvala natively (process start to exit,
# one after another when the page converts track by track). Also prints the
# time the page takes to show a typical song again after a change, the
# first tab of each fixture, a five-minute song's first tab and its score
# view drawn after it (with the longest task of the page's thread from the
# drop on), the same for a song of as many notes as the score view draws,
# and the offline bundle: every file the service worker keeps, gzip -9.
# With --before DIR (the web/ folder of an older tree, built with its
# scripts/web.sh build), the first tab of each fixture on that page and on
# this one, in turns. See bench/HISTORY.md, section "The web page".
#
#   bench/web_bench.sh [--reps N] [--notes N] [--before DIR]
#
# Exit status 0 when the page takes at most 3 times korvala, the score view
# is drawn within 1 s of the first tab and the bundle is at most 3 MiB
# compressed, 1 when not, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
reps=7
notes=100000
before=
parse_options bench/web_bench.sh "--reps reps N" "--notes notes N" "--before before DIR" -- "$@"
[ -z "$before" ] || [ -f "$before/tabweb.wasm" ] || { echo "web_bench.sh: $before holds no built page" >&2; exit 2; }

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
# About five minutes of two guitar parts, and as long a song as the score
# view draws.
"$build/bench/gen_midi" --notes 3800 --tracks 2 --seed 4 "$work/five.mid" >/dev/null
limit=$(sed -n 's/^const SCORE_MOST_NOTES = \([0-9]*\);.*/\1/p' "$root/web/app.js")
"$build/bench/gen_midi" --notes "$limit" --tracks 2 --seed 4 "$work/limit.mid" >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Values picked out of the page's figures (a JavaScript expression over r).
pick() { node -e 'const r = JSON.parse(process.argv[1]); const v = eval(process.argv[2]);
                  for (const x of [].concat(v)) console.log(typeof x === "number" ? x.toFixed(1) : x)' "$result" "$1"; }

typical=$root/tests/win/fixtures/demo.mid
fixtures=$(ls "$root"/tests/cli/realworld/*.mid "$root"/tests/win/fixtures/*.mid | paste -sd,)
result=$(node "$root/bench/web_bench.mjs" "$work/song.mid" "$reps" "$typical" "$fixtures" "$work/five.mid" \
              "$work/limit.mid" "$before" | tail -n 1)
page_ms=$(pick r.times | median)
rerender_ms=$(pick r.rerender | median)
runs=$(pick r.command.length | cut -d. -f1)

# Each run's arguments a line each, read outside the timing.
for i in $(seq 0 $((runs - 1))); do pick "r.command[$i]" >"$work/run$i.args"; done
native=()
for _ in $(seq "$reps"); do
    start=$(date +%s%N)
    for i in $(seq 0 $((runs - 1))); do
        mapfile -t args <"$work/run$i.args"
        (cd "$work" && "$build/korvala/korvala" "${args[@]}" song.mid >/dev/null 2>&1)
    done
    native+=($(( ($(date +%s%N) - start) / 1000 )))
done
native_ms=$(printf '%s\n' "${native[@]}" | awk '{ printf "%.1f\n", $1 / 1000 }' | median)
mapfile -t args < <(pick "r.command[0]")

# What a first visit transfers: the service worker and every file it keeps
# (it fetches them all on the first visit).
load_bytes=$(gzip -9c "$root/web/sw.js" | wc -c)
for f in $(node -e 'const m = /const FILES = (\[[^\]]*\])/.exec(require("fs").readFileSync(process.argv[1], "utf8"));
                    for (const f of JSON.parse(m[1].replace(/\x27/g, "\x22"))) console.log(f === "./" ? "index.html" : f)' \
           "$root/web/sw.js"); do
    load_bytes=$((load_bytes + $(gzip -9c "$root/web/$f" | wc -c)))
done
five_tab=$(pick 'r.score.map((s) => s[0].tab)' | median)
five_start=$(pick 'r.score.map((s) => s[0].score)' | median)
five_start_longest=$(pick 'r.score.map((s) => s[0].longest)' | median)
five_start_worst=$(pick 'Math.max(...r.score.map((s) => s[0].longest))')
five_score=$(pick 'r.score.map((s) => s[1].score)' | median)
five_longest=$(pick 'r.score.map((s) => s[1].longest)' | median)
limit_score=$(pick 'r.atLimit.map((s) => s.score)' | median)
limit_longest=$(pick 'r.atLimit.map((s) => s.longest)' | median)

ratio=$(awk -v p="$page_ms" -v n="$native_ms" 'BEGIN { printf "%.2f", p / n }')
echo "file: $notes notes; $runs run(s), the first: korvala ${args[*]} song.mid"
echo "page (drop to tab shown), median of $reps: $page_ms ms"
echo "korvala natively, median of $reps:         $native_ms ms"
echo "ratio: $ratio (target at most 3)"
echo "re-render of $(basename "$typical") after a change, median of $reps: $rerender_ms ms"
for f in $(pick 'Object.keys(r.firstTab)'); do
    echo "first tab of $f (drop to tab shown), median of $reps: $(pick "r.firstTab['$f']" | median) ms"
done
echo "five-minute song (3,800 notes, two guitars), first tab, median of $reps fresh pages: $five_tab ms"
echo "  its score view drawn after the first tab (alphaTab started), median: $five_start ms" \
     "(target at most 1000); longest task from the drop on: median $five_start_longest ms, worst $five_start_worst ms"
echo "  dropped again, alphaTab running, median: $five_score ms, longest task $five_longest ms"
echo "song of $limit notes (the score view's most), fresh page, median of 3: score view $limit_score ms" \
     "after the first tab, longest task $limit_longest ms"
if [ -n "$before" ]; then
    echo "first tab beside $before, median of $reps each, in turns (before / now):"
    for f in $(pick 'Object.keys(r.side)'); do
        printf '  %s: first drop on a page visited before %s / %s ms; a second after the score %s / %s ms\n' "$f" \
            "$(pick "r.side['$f'].before.visited" | median)" "$(pick "r.side['$f'].now.visited" | median)" \
            "$(pick "r.side['$f'].before.again" | median)" "$(pick "r.side['$f'].now.again" | median)"
    done
fi
echo "offline bundle, gzip -9: $load_bytes bytes (target at most 3145728)"
awk -v r="$ratio" -v b="$load_bytes" -v s="$five_start" 'BEGIN { exit !(r <= 3 && b <= 3145728 && s <= 1000) }'
