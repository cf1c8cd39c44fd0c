#!/usr/bin/env bash
# Runs the pane terminal demo with a real bash under Xvfb, types a few commands into it with
# xdotool, makes a selection with the mouse and saves screenshots of the whole screen.
#
#   src/Terminal/demo/screenshot.sh [output folder, default build/terminal-view-demo]
#
# Needs a build with tests on (build/ci, or BUILD_DIR), Xvfb, xdotool and ImageMagick. CJK text
# needs a CJK font (fonts-wqy-microhei); as root the script installs it when missing.
set -euo pipefail
cd "$(dirname "$0")/../../.."

out=${1:-build/terminal-view-demo}
build=${BUILD_DIR:-build/ci}
display=${DEMO_DISPLAY:-:92}
mkdir -p "$out"

if [ -z "$(fc-list :lang=zh 2>/dev/null)" ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fonts-wqy-microhei >/dev/null || true
fi

Xvfb "$display" -screen 0 1280x760x24 -nolisten tcp >/dev/null 2>&1 &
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
HOME=$home SHELL=/bin/bash "$build/src/Terminal/terminal_view_demo" --size 1240x720 --cwd /usr/share &
demo=$!
xdotool search --sync --name "Kestrova terminal view" >/dev/null
sleep 1.5

type_line() {
  xdotool type --delay 2 -- "$1"
  xdotool key Return
  sleep 0.4 # let the command finish before typing the next one
}
shot() {
  sleep "${2:-1}"
  import -window root "$out/$1.png"
  echo "$out/$1.png"
}

type_line "PS1='\\[\\e[1;32m\\]demo\\[\\e[0m\\]:\\[\\e[1;34m\\]\\w\\[\\e[0m\\]\\$ '; clear"
type_line "ls --color=always -F /usr/share | head -n 24 | column -c 160"
sleep 0.5
type_line "printf '\\u65e5\\u672c\\u8a9e\\u306e\\u30c6\\u30ad\\u30b9\\u30c8 \\u4e2d\\u6587 \\ud55c\\uad6d\\uc5b4: |ab|\\u6f22\\u5b57|cd| e\\u0301 caf\\u00e9\\n'"
type_line "awk -v n=\$(tput cols) 'BEGIN{for(i=0;i<n;i++){printf \"\\033[48;2;%d;%d;%dm \",255*i/n,128+127*sin(i/9),255-255*i/n}print \"\\033[0m\"}'"
type_line "for i in \$(seq 0 15); do printf '\\e[48;5;%sm   ' \$i; done; printf '\\e[0m\\n'; for r in 0 1 2 3 4 5; do for c in \$(seq 0 35); do printf '\\e[48;5;%sm  ' \$((16+r*36+c)); done; printf '\\e[0m\\n'; done; for i in \$(seq 232 255); do printf '\\e[48;5;%sm  ' \$i; done; printf '\\e[0m\\n'"
type_line "printf '\\e[1mbold\\e[0m \\e[3mitalic\\e[0m \\e[4munderline\\e[0m \\e[9mstrike\\e[0m \\e[7minverse\\e[0m \\e[31mred\\e[32mgreen\\e[33myellow\\e[34mblue\\e[35mmagenta\\e[36mcyan\\e[0m \\e[38;2;255;138;0mtrue-colour orange\\e[0m\\n'"
shot 01-colours

# Select with the mouse: from the middle of the CJK line to the middle of the next line.
read -r wx wy < <(xdotool search --name "Kestrova terminal view" getwindowgeometry --shell | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}END{print x, y}')
xdotool mousemove $((wx + 40)) $((wy + 6 + 2 + 8 * 17 + 8)) mousedown 1
xdotool mousemove $((wx + 200)) $((wy + 6 + 2 + 9 * 17 + 8))
xdotool mousemove $((wx + 300)) $((wy + 6 + 2 + 9 * 17 + 8)) mouseup 1
shot 02-selection 0.5

type_line "top -d 1"
shot 03-top 2
xdotool key q
type_line "clear; seq 1 400"
sleep 1
xdotool click 4 click 4 click 4 click 4
shot 04-scrollback 0.7
