#!/usr/bin/env bash
# Peak memory of tabcli on small files that announce huge lengths and
# counts: each run may use only a little more than a run on a tiny valid
# file, because nothing may be allocated in proportion to what a file
# announces, only to what it holds. Every run must also end in time with
# status 1 or 255.
# Usage: memory_test.sh <tabcli> <scratch directory>
set -euo pipefail

tabcli=$(realpath "$1")
dir=$2
slack_kb=16384  # allowed above the baseline
[ -x /usr/bin/time ] || { echo "memory_test: /usr/bin/time missing (Debian package time)" >&2; exit 1; }
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"

# Writes the bytes given as hex pairs into the file $1.
bytes() {
    local name=$1; shift
    local hex
    hex=$(echo "$*" | tr -s ' \n' ' ' | sed 's/ *$//; s/^ *//; s/\([0-9a-fA-F][0-9a-fA-F]\) */\\x\1/g')
    printf '%b' "$hex" >"$name"
}
header() { echo "4d 54 68 64 00 00 00 06 00 $1 $2 $3"; }  # type byte, ntracks, division
chunk() { echo "4d 54 72 6b $1"; }                          # length, then the events follow
note="00 90 3c 40"
huge="8f ff ff ff 7f"                                       # 4294967295 as a quantity
end="00 ff 2f 00"

bytes baseline.mid "$(header 00 '00 01' '00 60') $(chunk '00 00 00 0c') $note 60 80 3c 40 $end"
bytes chunk_7fffffff.mid "$(header 00 '00 01' '00 60') $(chunk '7f ff ff ff') $note"
bytes chunk_80000000.mid "$(header 00 '00 01' '00 60') $(chunk '80 00 00 00') $note $end"
bytes sysex.mid "$(header 00 '00 01' '00 60') $(chunk '7f ff ff ff') $note 00 f0 $huge 01 02"
bytes escape.mid "$(header 00 '00 01' '00 60') $(chunk '7f ff ff ff') $note 00 f7 $huge 01 02"
for t in 01 02 03 04 05 06 07 08 0f 20 21 74 7f 60; do
    bytes "meta_$t.mid" "$(header 00 '00 01' '00 60') $(chunk '7f ff ff ff') $note 00 ff $t $huge 41 42"
done
bytes tracks_ffff.mid "$(header 01 'ff ff' '00 60') $(chunk '00 00 00 0c') $note 60 80 3c 40 $end"
bytes tracks_8000.mid "$(header 01 '80 00' '00 60') $(chunk '00 00 00 0c') $note 60 80 3c 40 $end"
bytes tracks_ffff_cut.mid "$(header 01 'ff ff' '00 60') $(chunk '00 00 10 00') $note 00 f0 $huge"
bytes tracks_8000_cut.mid "$(header 01 '80 00' '00 60') $(chunk '00 00 10 00') $note 00 f0 $huge"
bytes deltas.mid "$(header 00 '00 01' '00 01') $(chunk '00 00 00 1d') \
    $note ff ff ff 7f 90 3e 40 ff ff ff 7f 90 40 40 ff ff ff 7f 90 41 40 $end"
bytes smpte.mid "$(header 00 '00 01' 'e7 28') $(chunk '00 00 00 16') \
    $note ff ff ff 7f 90 3e 40 ff ff ff 7f 90 40 40 $end"

# Peak resident set in kB of one run; fails on a signal, a hang or a status
# other than 1 or 255.
peak_kb() {
    local status=0
    timeout 60 /usr/bin/time -v -o time.log "$tabcli" "$@" >out.txt 2>err.txt || status=$?
    if [ "$status" != 1 ] && [ "$status" != 255 ]; then
        echo "memory_test: tabcli $* ended with status $status" >&2
        tail -c 400 out.txt >&2
        return 1
    fi
    sed -n 's/.*Maximum resident set size (kbytes): *//p' time.log
}

base=$(peak_kb baseline.mid)
base_d=$(peak_kb -d -a -h -l -s baseline.mid)
[ "$base_d" -gt "$base" ] && base=$base_d
echo "baseline: $base kB"
failed=0
for f in *.mid; do
    [ "$f" = baseline.mid ] && continue
    for opts in "" "-d -a -h -l -s -f" "-o -d" "-p -a -h"; do
        # shellcheck disable=SC2086
        kb=$(peak_kb $opts "$f") || { failed=1; continue; }
        if [ "$kb" -gt $((base + slack_kb)) ]; then
            echo "memory_test: $f ${opts:-(no options)}: $kb kB, baseline $base kB" >&2
            failed=1
        fi
    done
done
[ "$failed" = 0 ] && echo "memory_test: every run within $slack_kb kB of the baseline"
exit "$failed"
