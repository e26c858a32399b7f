#!/usr/bin/env bash
# Installs the command-line package alone and checks that it brings no Qt,
# runs korvala and tabcli from their installed paths, checks the manual
# pages and the completion; then installs the desktop package beside it and
# starts TAB; then removes both and checks that none of their files is left.
#   tests/package/install_test.sh build/package/korvala_VERSION_ARCH.deb \
#                                 build/package/korvala-desktop_VERSION_ARCH.deb
set -euo pipefail
cli_deb=$(realpath "$1")
desktop_deb=$(realpath "$2")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
fail() { echo "install_test: $*" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
qt='^(lib)?qt[0-9]|qt[0-9]-|^libqt'

work=$(mktemp -d)
cleanup() {
    # A failed check must not leave a package on the machine.
    for pkg in korvala-desktop korvala; do
        dpkg-query -W "$pkg" >/dev/null 2>&1 &&
            DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq "$pkg" >/dev/null 2>&1
    done
    rm -rf "$work"
}
trap cleanup EXIT

apt_get() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "$@" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get $* failed"; }
}
files_of() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'; }
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }

# What each package would bring onto a fresh machine: apt's plan against a
# minimal system, since this machine has Qt already for the build.
[ "$(dpkg-deb -f "$cli_deb" Package)" = korvala ] || fail "$cli_deb is not the korvala package"
[ "$(dpkg-deb -f "$desktop_deb" Package)" = korvala-desktop ] || fail "$desktop_deb is not korvala-desktop"
depends=$(dpkg-deb -f "$cli_deb" Depends Pre-Depends)
grep -qiE 'qt' <<<"$depends" && fail "korvala depends on Qt: $depends"
grep -qE '(^| )korvala \(= ' <<<"$(dpkg-deb -f "$desktop_deb" Depends)" ||
    fail "korvala-desktop does not depend on korvala of its version"
python3 "$root/tests/package/minimal_status.py" >"$work/status"
plan() {
    apt-get -s -o Dir::State::status="$work/status" install "$@" 2>&1 | tee "$work/plan.log" |
        sed -n 's/^Inst \([^ ]*\) .*/\1/p'
}
cli_plan=$(plan "$cli_deb")
grep -qx korvala <<<"$cli_plan" || { cat "$work/plan.log" >&2; fail "apt plans no korvala on a minimal system"; }
grep -E "$qt" <<<"$cli_plan" && fail "korvala would bring Qt onto a minimal system"
# The same plan sees Qt where it is wanted: the check can fail.
desktop_plan=$(plan "$cli_deb" "$desktop_deb")
grep -qx libqt6widgets6 <<<"$desktop_plan" ||
    { cat "$work/plan.log" >&2; fail "apt plans no Qt for korvala-desktop on a minimal system"; }

# The command line alone.
cli_files=$(files_of "$cli_deb")
installed_packages >"$work/before"
apt_get install -y -qq "$cli_deb"
installed_packages >"$work/after"
new=$(comm -13 "$work/before" "$work/after")
grep -E "$qt" <<<"$new" && fail "installing korvala installed Qt"
dpkg-query -W korvala-desktop >/dev/null 2>&1 && fail "korvala brought korvala-desktop along"
for f in $cli_files; do [ -e "$f" ] || fail "not installed: $f"; done
for prog in tabcli korvala; do
    [ "$(command -v $prog)" = "/usr/bin/$prog" ] || fail "$prog is not at /usr/bin/$prog"
    man -w "$prog" >/dev/null || fail "man -w finds no page for $prog"
    ldd "/usr/bin/$prog" | grep -qi 'libqt' && fail "/usr/bin/$prog links Qt"
done
[ -e /usr/bin/TAB ] && fail "TAB came with the command-line package"

# tabcli ends a completed conversion with status 1.
status=0
/usr/bin/tabcli "$root/tests/cli/realworld/reel.mid" >"$work/reel.tab" || status=$?
[ "$status" -eq 1 ] || fail "tabcli: status $status"
grep -q '^Filename: ' "$work/reel.tab" || fail "tabcli wrote no report"
/usr/bin/korvala "$root/tests/cli/realworld/reel.mid" | grep -q '^e|-' || fail "korvala wrote no tab"

version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
/usr/bin/korvala --version | grep -qF "$version" || fail "korvala --version does not say $version"
for name in korvala korvala-desktop; do
    grep -qF "${name}_${version}_" "$root/README.md" || fail "the README does not name the package ${name}_${version}"
done

# The completion, as bash would call it for `korvala --fo<TAB>`.
offers=$(bash -c '
    . /usr/share/bash-completion/bash_completion
    . /usr/share/bash-completion/completions/korvala
    COMP_WORDS=(korvala --fo); COMP_CWORD=1; COMP_LINE="korvala --fo"; COMP_POINT=${#COMP_LINE}
    _korvala korvala --fo korvala
    printf "%s\n" "${COMPREPLY[@]}"')
grep -qx -- '--format' <<<"$offers" || fail "completion of --fo offers: $offers"

# The desktop program beside it.
desktop_files=$(files_of "$desktop_deb")
apt_get install -y -qq "$desktop_deb"
for f in $desktop_files; do [ -e "$f" ] || fail "not installed: $f"; done
[ "$(command -v TAB)" = /usr/bin/TAB ] || fail "TAB is not at /usr/bin/TAB"
man -w TAB >/dev/null || fail "man -w finds no page for TAB"
# TAB has no command line: it is up if it still runs after a while.
mkdir -m 700 "$work/runtime"
(cd "$work" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" /usr/bin/TAB \
    >"$work/tab.log" 2>&1) &
tab=$!
sleep 2
kill -0 "$tab" 2>/dev/null || { cat "$work/tab.log" >&2; fail "TAB did not start"; }
kill "$tab"; wait "$tab" 2>/dev/null || true

# Removed in turn: the desktop part leaves the command line working.
apt_get purge -y -qq korvala-desktop
for f in $desktop_files; do [ ! -e "$f" ] || fail "left after removing korvala-desktop: $f"; done
/usr/bin/korvala --version >/dev/null || fail "korvala stopped working without korvala-desktop"
apt_get purge -y -qq korvala
for f in $cli_files; do [ ! -e "$f" ] || fail "left after removal: $f"; done
for pkg in korvala korvala-desktop; do
    dpkg-query -W "$pkg" >/dev/null 2>&1 && fail "dpkg still knows $pkg"
done
echo "install_test: korvala installs alone without Qt, korvala-desktop beside it, and both remove cleanly"
