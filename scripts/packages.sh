# Installs the Debian packages named in "$@" that are missing, as root or
# through sudo. Updates the package lists only when something must be installed.
install_missing() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running both programs needs.
BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev fonts-dejavu-core libpugixml-dev libcli11-dev
                nlohmann-json3-dev libssl-dev)
# What the tests, the fuzz run and the screenshot need on top (x11-utils:
# xprop reads the window titles on the virtual display).
TEST_PACKAGES=(libgtest-dev clang clang-format libclang-rt-14-dev time xvfb xauth x11-utils imagemagick
               poppler-utils midicsv abcmidi xdotool musescore3 parallel python3-jsonschema
               bash-completion)
# What building and checking the Debian package needs on top of the build.
PACKAGE_PACKAGES=(dpkg-dev file lintian man-db bash-completion)
# The web page's module (emscripten's JavaScript tools run on Debian's node)
# and its browser tests.
WEB_PACKAGES=(emscripten nodejs cmake ninja-build python3 nlohmann-json3-dev)
WEB_TEST_PACKAGES=(chromium nodejs)
# The npm packages, each folder pinned by its package-lock.json: web/npm
# (alphaTab, the page's score view and player, copied into web/alphatab by
# scripts/web.sh build) and tests/web (puppeteer-core, the browser tests).
# npm comes with some builds of node that are not Debian's: only where the
# command is missing is Debian's package wanted.
install_npm() { command -v npm >/dev/null || install_missing npm; }
