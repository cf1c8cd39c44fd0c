#!/usr/bin/env bash
# Builds the git output fuzzer with clang and runs it; the first argument is the time in seconds
# (default 600). New inputs that grow coverage go to a scratch corpus under the build folder, so the
# seed corpus in the repository stays small.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
build=build/fuzz-git
CC=clang CXX=clang++ cmake -S fuzz/git_parsers -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j 4
mkdir -p "$build/corpus"
"$build/git_parsers_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  "$build/corpus" fuzz/git_parsers/corpus
