#!/usr/bin/env bash
# The bash completion against the korvala just built: what it offers after
# each partial command line. Its options and tuning names come from the help.
#   tests/korvala/completion_test.sh KORVALA COMPLETION
set -euo pipefail
korvala=$1
completion=$2
[ -r /usr/share/bash-completion/bash_completion ] ||
    { echo "bash-completion is not installed (scripts/packages.sh lists it)"; exit 1; }

offers() {
    bash -c '
        . /usr/share/bash-completion/bash_completion
        . "$1"
        shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _korvala "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$@"
}

failed=0
check() {
    local want=$1
    shift
    local got
    got=$(offers "$korvala" "$@")
    if [ "$got" != "$want" ]; then
        echo "korvala $*<TAB>: offers '$got', expected '$want'"
        failed=1
    fi
}
check "dadgad " --tuning da
check "drop-b drop-c drop-d " --tuning dr
check "open-a open-c open-d open-e open-g " -t op
check "--format " --fo
check "--jobs " batch --jo
check "dadgad " batch -o out --tuning dad
check "ascii classic json musicxml " -f ""
[ "$failed" -eq 0 ] && echo "the completion offers what the help lists"
exit "$failed"
