#!/usr/bin/env bash
# What the set-up ends with: korvala's ASCII tab of the example (its six
# string lines and the closing count), then the programs' paths, each one
# there to run.
#   tests/korvala/first_tab_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
out=$(bash "$source_dir/scripts/first-tab.sh" "$build")
fail() { echo "first-tab: $*"; echo "$out"; exit 1; }

for string in e B G D A E; do
    grep -q "^$string|-" <<<"$out" || fail "no tab line of string $string"
done
grep -qE '^[0-9]+ notes, ' <<<"$out" || fail "no closing line counting the notes"
grep -q '^Filename:' <<<"$out" && fail "the classic report was printed"
where=$(grep -n "korvala, tabcli and TAB are in $build" <<<"$out") || fail "no line saying where the programs are"
[ "$(wc -l <<<"$out")" -eq "$((${where%%:*} + 3))" ] || fail "the run lines are not last"
for prog in korvala/korvala cli/tabcli win/TAB; do
    grep -q "^  $build/$prog " <<<"$out" || fail "no line to run $prog"
    [ -x "$build/$prog" ] || fail "$build/$prog is named but not there"
done
echo "the set-up ends with the example's tab and how to run the programs"
