#!/usr/bin/env bash
# Builds the terminal render benchmark and runs it against xterm on a private Xvfb display.
# Installs xterm (Debian) when it is missing and the script runs as root.
#   bench/terminal_render_bench.sh [--frames N] [--repeat N]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v xterm >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xterm >/dev/null
  else
    echo "xterm is missing: sudo apt-get install xterm" >&2
    exit 1
  fi
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc 2>/dev/null || echo 2)" --target terminal_render_bench

display=${BENCH_DISPLAY:-:93}
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$display build/bench/bench/terminal_render_bench --xterm "$(command -v xterm)" "$@"
