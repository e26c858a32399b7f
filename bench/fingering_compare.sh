#!/usr/bin/env bash
# Compares korvala's two placements on real files: the real-world fixtures
# and the tunes in bench/tunes (ABC through abc2midi, CSV through csvmidi).
# One row per track with notes: notes dropped, columns wider than the span
# and the mean hand shift, from --stats with --merge 50, classic then playable. Prints a
# Markdown table for bench/HISTORY.md.
#
#   bench/fingering_compare.sh [--korvala PATH]
#
# Exit status 0 when the table was made, 2 on a setup error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
korvala="$root/build/dev/korvala/korvala"
while [ $# -gt 0 ]; do
    case "$1" in
    --korvala) korvala=$2; shift 2 ;;
    *) echo "usage: bench/fingering_compare.sh [--korvala PATH]" >&2; exit 2 ;;
    esac
done
[ -x "$korvala" ] || { echo "fingering_compare: no korvala at $korvala (build the dev preset)" >&2; exit 2; }

# shellcheck source=scripts/packages.sh
. "$root/scripts/packages.sh"
install_missing abcmidi midicsv python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
for f in "$root"/tests/cli/realworld/*.mid "$root"/tests/win/fixtures/*.mid; do files+=("$f"); done
for f in "$root"/bench/tunes/*.abc; do
    out="$work/$(basename "${f%.abc}").mid"
    abc2midi "$f" -o "$out" -quiet >/dev/null
    files+=("$out")
done
for f in "$root"/bench/tunes/*.csv; do
    out="$work/$(basename "${f%.csv}").mid"
    csvmidi "$f" "$out"
    files+=("$out")
done

# Every track of every file, drums left out as korvala does by default.
# abc2midi sounds the notes of a chord 10 ticks apart: --merge 50 gathers
# them into one column again (a melody's notes lie 150 ms apart or more).
for f in "${files[@]}"; do
    for kind in classic playable; do
        "$korvala" -f json --stats --merge 50 --fingering "$kind" "$f" >"$work/$(basename "$f").$kind.json"
    done
done

python3 - "$work" "${files[@]}" <<'EOF'
import json, os, sys
work, files = sys.argv[1], sys.argv[2:]
print("| file | track | notes | dropped: classic / playable | no free string: classic / playable "
      "| wide columns: classic / playable | mean hand shift: classic / playable |")
print("|---|---:|---:|---:|---:|---:|---:|")
totals = [0] * 7
for f in files:
    name = os.path.basename(f)
    docs = [json.load(open(os.path.join(work, name + "." + k + ".json"))) for k in ("classic", "playable")]
    for tc, tp in zip(docs[0]["tracks"], docs[1]["tracks"]):
        c, p = tc["stats"], tp["stats"]
        dropped = [s["notes"] - s["placed"] for s in (c, p)]
        print(f"| {name} | {tc['number']} | {c['notes']} | {dropped[0]} / {dropped[1]} "
              f"| {c['no_free_string']} / {p['no_free_string']} "
              f"| {c['wide_columns']} / {p['wide_columns']} of {c['columns']} "
              f"| {c['mean_shift']:.2f} / {p['mean_shift']:.2f} |")
        for i, v in enumerate([c["notes"], dropped[0], dropped[1], c["no_free_string"],
                               p["no_free_string"], c["wide_columns"], p["wide_columns"]]):
            totals[i] += v
print(f"| all | | {totals[0]} | {totals[1]} / {totals[2]} | {totals[3]} / {totals[4]} "
      f"| {totals[5]} / {totals[6]} | |")
EOF
