#!/usr/bin/env bash
# The web page: installs what it needs, builds the WebAssembly module into
# web/, and serves or tests the page.
#
#   scripts/web.sh build     install what is missing and build the module (the default)
#   scripts/web.sh serve     build, then serve web/ on http://127.0.0.1:8000/
#   scripts/web.sh test      build, build korvala natively, run the browser tests
#                            (KORVALA=path uses a korvala already built)
#   scripts/web.sh screenshot  as test, and keeps the README's docs/web-page.png
#
# The module needs pugixml compiled for WebAssembly: its Debian source
# package is fetched with apt-get into build/deps, through a package list of
# its own, so the machine's apt configuration stays as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/packages.sh

fetch_pugixml() {
    local deps=build/deps dest=build/deps/pugixml
    [ -f "$dest/src/pugixml.cpp" ] && return 0
    install_missing apt
    local apt_dir
    apt_dir=$(realpath -m "$deps/apt")
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
    # The machine's own Debian mirror and release, for sources instead of packages.
    local uri codename
    uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $2 !~ /^\[/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    [ -n "$uri" ] && [ -n "$codename" ] || { echo "web.sh: no Debian mirror configured for apt" >&2; exit 1; }
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $codename main" \
        >"$apt_dir/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
                -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                -o "APT::Sandbox::User=root")
    apt-get -qq "${opts[@]}" update
    (cd "$deps/src" && apt-get -qq "${opts[@]}" source --download-only pugixml)
    local orig
    orig=$(ls "$deps"/src/pugixml_*.orig.tar.gz | head -n 1)
    rm -rf "$dest" && mkdir -p "$dest"
    tar -xzf "$orig" -C "$dest" --strip-components=1
}

# alphaTab (the score view and player), its music font and its SoundFont,
# from npm at the version web/npm/package-lock.json pins, copied into
# web/alphatab: the page serves them itself and fetches nothing elsewhere.
bundle_alphatab() {
    local npm_dir=build/web-npm dest=web/alphatab
    install_npm
    mkdir -p "$npm_dir"
    if ! cmp -s web/npm/package-lock.json "$npm_dir/package-lock.json" ||
       [ ! -d "$npm_dir/node_modules/@coderline/alphatab/dist" ]; then
        cp web/npm/package.json web/npm/package-lock.json "$npm_dir/"
        (cd "$npm_dir" && npm ci --no-audit --no-fund --silent)
    fi
    local pkg=$npm_dir/node_modules/@coderline/alphatab
    rm -rf "$dest"
    mkdir -p "$dest/font" "$dest/soundfont"
    cp "$pkg/dist/alphaTab.min.js" "$pkg/LICENSE" "$dest/"
    cp "$pkg/dist/font/Bravura.woff2" "$pkg/dist/font/Bravura-OFL.txt" "$dest/font/"
    cp "$pkg/dist/soundfont/sonivox.sf3" "$pkg/dist/soundfont/LICENSE" "$dest/soundfont/"
}

build_module() {
    install_missing "${WEB_PACKAGES[@]}"
    bundle_alphatab
    fetch_pugixml
    cmake --preset web >build/web-configure.log 2>&1 || { cat build/web-configure.log >&2; exit 1; }
    cmake --build --preset web
}

# The native korvala the tests compare the page with (and the generator of
# a long song beside it): $KORVALA when set (scripts/test.sh passes the
# one its dev build made), else an optimised build in build/web-native.
build_korvala() {
    [ -n "${KORVALA:-}" ] && [ -x "$KORVALA" ] && return 0
    local build=$root/build/web-native
    KORVALA=$build/korvala/korvala
    install_missing "${BUILD_PACKAGES[@]}"
    cmake --preset release -B "$build" -DTAB_BUILD_TESTS=OFF -DTAB_BUILD_DESKTOP=OFF >/dev/null
    cmake --build "$build" -j 6 --target korvala gen_midi
}

browser_tests() {
    install_missing "${WEB_TEST_PACKAGES[@]}"
    install_npm
    (cd tests/web && [ -d node_modules/puppeteer-core ] || PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
    # One file at a time: the stall and tempo tests time the page, and a
    # second browser playing beside them would be in the figures.
    KORVALA=$(realpath "$KORVALA") node --test --test-concurrency=1 tests/web/
}

case "${1:-build}" in
    build) build_module ;;
    serve)
        build_module
        echo "Serving the page on http://127.0.0.1:8000/ (Ctrl-C ends)"
        exec python3 -m http.server 8000 --bind 127.0.0.1 --directory web ;;
    test) build_module; build_korvala; browser_tests ;;
    screenshot) build_module; build_korvala; TAB_SCREENSHOT=$root/docs/web-page.png browser_tests ;;
    *) echo "usage: scripts/web.sh [build|serve|test|screenshot]" >&2; exit 2 ;;
esac
