#!/usr/bin/env bash
# Builds ditsmith and converts the example text into examples/out/:
# Farnsworth practice at 20 wpm characters, 12 wpm effective speed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDITSMITH_TESTS=OFF >/dev/null
cmake --build build -j2 --target ditsmith
mkdir -p examples/out
cd examples/out
../../build/ditsmith -w 20 -e 12 -t "First Steps" -a "ditsmith" ../first-steps.txt
ls -l Chapter*.mp3
