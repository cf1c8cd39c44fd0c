#!/usr/bin/env bash
# Runs the bottom terminal panel harness under Xvfb, opens a second tab, types into the terminal,
# hovers the first tab and saves screenshots of the whole screen.
#
#   src/Terminal/demo/preview-screenshot.sh [output folder, default build/terminal-preview]
#
# Needs a build (build/ci, or BUILD_DIR), Xvfb, xdotool and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../../.."

out=${1:-build/terminal-preview}
build=${BUILD_DIR:-build/ci}
display=${DEMO_DISPLAY:-:95}
scheme=${DEMO_SCHEME:---dark}
mkdir -p "$out"

Xvfb "$display" -screen 0 800x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
demo=
cleanup() {
  [ -n "$demo" ] && kill "$demo" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

home=$(mktemp -d)
HOME=$home SHELL=/bin/bash "$build/src/Terminal/kestrova-terminal-preview" "$scheme" &
demo=$!
window=$(xdotool search --sync --name "Kestrova terminal preview" | head -n 1)
xdotool windowmove "$window" 100 60
sleep 1.5

shot() {
  sleep "${2:-0.8}"
  import -window root "$out/$1.png"
  echo "$out/$1.png"
}

# Window-relative points: the header row lies below the 5-high handle and is 34 high.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

xdotool type --delay 2 -- "echo first tab; ls -a"
xdotool key Return
shot 01-one-tab

click 547 22 # new tab
sleep 0.8
xdotool type --delay 2 -- "printf 'second tab \\u00f1 \\u00e9\\n'"
xdotool key Return
xdotool mousemove --window "$window" 40 22 # over the first, inactive tab
shot 02-two-tabs-hover

click 572 22 # hide: does nothing in the harness
xdotool mousemove --window "$window" 300 2 # over the handle
shot 03-handle-hover
