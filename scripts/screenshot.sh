#!/usr/bin/env bash
# Starts TAB on a virtual X display, opens a MIDI file through its own menu
# and file dialog, shows one track, and saves a picture of the window.
#
#   scripts/screenshot.sh [TAB binary] [MIDI file] [PNG]
#
# Defaults: build/release/win/TAB, tests/win/fixtures/demo.mid, docs/tab-window.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/packages.sh"
install_missing xvfb xauth xdotool imagemagick fonts-dejavu-core

tab="$(realpath "${1:-$root/build/release/win/TAB}")"
midi="$(realpath "${2:-$root/tests/win/fixtures/demo.mid}")"
png="$(realpath -m "${3:-$root/docs/tab-window.png}")"
[ -x "$tab" ] || { echo "no TAB program at $tab: build it first" >&2; exit 1; }

work="$(mktemp -d -t korvala.XXXX)"
trap 'rm -rf "$work"' EXIT
cp "$midi" "$work/"
name="$(basename "$midi")"

# Runs inside the virtual display.
cat >"$work/drive.sh" <<'EOF'
set -euo pipefail
cd "$WORK"
mkdir -m 700 -p "$WORK/runtime"
XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb "$TAB" &
tab_pid=$!
trap 'kill $tab_pid 2>/dev/null || true' EXIT
win="$(xdotool search --sync --name 'KORVALA for Windows v1.7' | head -1)"
xdotool windowmove "$win" 0 0
xdotool windowfocus --sync "$win"
sleep 1
key() { xdotool key --clearmodifiers "$@"; sleep 0.6; }
key alt+f o                      # File > Open Midifile
xdotool type --delay 20 "$WORK/$NAME"
key Return                       # accept the file dialog
key Return                       # the notice "... tracks read in."
import -window root -crop 660x480+0+0 +repage "$PNG"
EOF
mkdir -p "$(dirname "$png")"
WORK="$work" TAB="$tab" NAME="$name" PNG="$png" \
    xvfb-run -a -s "-screen 0 800x600x24" bash "$work/drive.sh"
echo "wrote $png"
