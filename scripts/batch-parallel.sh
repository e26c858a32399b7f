#!/usr/bin/env bash
# Runs `KORVALA batch` as N shards through GNU parallel, one shard per job slot
# on the logins given (":" is this machine). Every login must see the inputs
# and the output folder at the same paths (a shared file system), and have
# KORVALA at the same path.
#
#   scripts/batch-parallel.sh [-S LOGINS] [-n SHARDS] [--summaries DIR] KORVALA BATCH-ARGS...
#
#   -S LOGINS        passed to parallel --sshlogin (default ":"), e.g. "8/node1,8/node2"
#   -n SHARDS        number of shards (default: 1 per login)
#   --summaries DIR  each shard writes DIR/shard-I-of-N.jsonl
#
# Exit status 0 when every shard converted every file, 1 when a shard failed,
# 2 for bad usage of this script.
set -euo pipefail

usage() {
    echo "usage: scripts/batch-parallel.sh [-S LOGINS] [-n SHARDS] [--summaries DIR] KORVALA BATCH-ARGS..." >&2
    exit 2
}
logins=":" shards="" summaries=""
while [ $# -gt 0 ]; do
    case "$1" in
    -S) [ $# -ge 2 ] || usage; logins=$2; shift 2 ;;
    -n) [ $# -ge 2 ] || usage; shards=$2; shift 2 ;;
    --summaries) [ $# -ge 2 ] || usage; summaries=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || usage
korvala=$1
shift
[ -n "$shards" ] || shards=$(tr ',' '\n' <<<"$logins" | grep -c .)
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || usage
command -v parallel >/dev/null || { echo "batch-parallel.sh: GNU parallel is not installed" >&2; exit 2; }

summary_args=()
if [ -n "$summaries" ]; then
    mkdir -p "$summaries"
    summary_args=(--summary "$summaries/shard-{}-of-$shards.jsonl")
fi

# -q quotes every word for the remote shell, so paths with spaces survive ssh;
# one job per login at a time, each shard using all of that machine's cores.
status=0
seq 1 "$shards" | parallel -q --will-cite -j 1 -S "$logins" --line-buffer \
    "$korvala" batch "$@" --no-progress --shard "{}/$shards" "${summary_args[@]}" || status=$?
[ "$status" -eq 0 ] || exit 1
