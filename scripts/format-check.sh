#!/usr/bin/env bash
# Checks the C++ layout against .clang-format.
#
#   scripts/format-check.sh          the lines changed since the commit named in
#                                    scripts/format-base (the tree's last whole
#                                    formatting), committed or not
#   scripts/format-check.sh --all    every C++ file of the tree
#   scripts/format-check.sh --fix    formats those changed lines in place
#
# Exit status 0 when the layout holds, 1 when it does not (the differences
# are printed), 2 on a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."
extensions=cpp,h
base=$(tr -d '[:space:]' <scripts/format-base)

case "${1:-}" in
"")
    out=$(git clang-format --binary clang-format --extensions "$extensions" --diff "$base" -- || true)
    if [ -n "$out" ] && [ "$out" != "no modified files to format" ] &&
        [ "$out" != "clang-format did not modify any files" ]; then
        printf '%s\n' "$out"
        echo "format-check: lines changed since $base differ from .clang-format; scripts/format-check.sh --fix formats them" >&2
        exit 1
    fi
    ;;
--fix) git clang-format --binary clang-format --extensions "$extensions" --force "$base" -- ;;
--all) git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror ;;
*)
    echo "usage: scripts/format-check.sh [--all | --fix]" >&2
    exit 2
    ;;
esac
