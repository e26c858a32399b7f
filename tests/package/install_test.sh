#!/usr/bin/env bash
# Installs the built package on this machine, runs each program from its
# installed path, checks the manual pages and the completion, then removes
# the package and checks that none of its files is left.
#   tests/package/install_test.sh build/package/korvala_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
fail() { echo "install_test: $*" >&2; exit 1; }

work=$(mktemp -d)
installed=0
cleanup() {
    # A failed check must not leave the package on the machine.
    [ "$installed" -eq 1 ] && DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq korvala >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
installed=1

for f in $files; do [ -e "$f" ] || fail "not installed: $f"; done
for prog in tabcli TAB korvala; do
    [ "$(command -v $prog)" = "/usr/bin/$prog" ] || fail "$prog is not at /usr/bin/$prog"
    man -w "$prog" >/dev/null || fail "man -w finds no page for $prog"
done

# tabcli ends a completed conversion with status 1.
root=$(cd "$(dirname "$0")/../.." && pwd)
status=0
/usr/bin/tabcli "$root/tests/cli/realworld/reel.mid" >"$work/reel.tab" || status=$?
[ "$status" -eq 1 ] || fail "tabcli: status $status"
grep -q '^Filename: ' "$work/reel.tab" || fail "tabcli wrote no report"

version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
/usr/bin/korvala --version | grep -qF "$version" || fail "korvala --version does not say $version"
grep -qF "korvala_${version}_" "$root/README.md" || fail "the README does not name the package of version $version"

# TAB has no command line: it is up if it still runs after a while.
mkdir -m 700 "$work/runtime"
(cd "$work" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" /usr/bin/TAB \
    >"$work/tab.log" 2>&1) &
tab=$!
sleep 2
kill -0 "$tab" 2>/dev/null || { cat "$work/tab.log" >&2; fail "TAB did not start"; }
kill "$tab"; wait "$tab" 2>/dev/null || true

# The completion, as bash would call it for `korvala --fo<TAB>`.
offers=$(bash -c '
    . /usr/share/bash-completion/bash_completion
    . /usr/share/bash-completion/completions/korvala
    COMP_WORDS=(korvala --fo); COMP_CWORD=1; COMP_LINE="korvala --fo"; COMP_POINT=${#COMP_LINE}
    _korvala korvala --fo korvala
    printf "%s\n" "${COMPREPLY[@]}"')
grep -qx -- '--format' <<<"$offers" || fail "completion of --fo offers: $offers"

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq korvala >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
installed=0
for f in $files; do [ ! -e "$f" ] || fail "left after removal: $f"; done
dpkg-query -W korvala >/dev/null 2>&1 && fail "dpkg still knows korvala"
echo "install_test: package installs, runs, and removes cleanly"
