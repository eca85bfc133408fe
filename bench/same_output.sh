#!/usr/bin/env bash
# Records what a fixed set of runs makes: every output file, and standard
# output and error with the timing figures masked, one folder per run.
# Run it with the program before a change and after, and compare the two
# folders with diff -r: a change that should not alter behaviour leaves
# them identical.
#   bench/same_output.sh build/ditsmith /tmp/before
#   ... change, rebuild ...
#   bench/same_output.sh build/ditsmith /tmp/after && diff -r /tmp/before /tmp/after
# Needs pandoc (the book). Every run is -j 1 or single-threaded, seeded
# where anything random runs.
set -euo pipefail
bin=$(realpath "$1")
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/story.txt" <<'TEXT'
The keeper climbed the stairs at dusk. CQ CQ DE W1AW K
He trimmed the wick and watched the sea, 5NN 73.

CHAPTER Two
The storm came in from the west; the light held.
"Who is there?" he called. Nobody answered, so he waited.
TEXT
cat >"$work/switches.txt" <<'TEXT'
Plain words first. |V1 Now the voice speaks along. |V0 Quiet again.
|A0.5 Fading in |z10 with crashes |N3 and noise.
TEXT
cat >"$work/novel.md" <<'TEXT'
---
title: The Lighthouse Keeper
author: A. Writer
lang: en
---

# Arrival

The keeper came to the island in spring.

# The Storm

Waves broke over the rocks all night.
TEXT
(cd "$work" && pandoc novel.md -o novel.epub --quiet)

# name | arguments (the input file last)
runs=(
  "mp3|-j 1 -r 1 story.txt"
  "ogg|-j 1 -r 1 -O story.txt"
  "onefile|-j 1 -r 1 -m story.txt"
  "m4b|-j 1 -r 1 -M story.txt"
  "voice|-j 1 -r 1 -V after story.txt"
  "voicesentence|-j 1 -r 1 -V before,sentence story.txt"
  "switches|-j 1 -r 7 switches.txt"
  "conditions|-j 1 -r 42 -A 0.3 -H 10 -z 5 -I 3 -N 4 -J 20 -Y 1 story.txt"
  "book|-j 1 -r 3 novel.epub"
  "bookonefile|-j 1 -r 3 -m -V after novel.epub"
  "listing|-X story.txt"
  "version|--version"
)
for r in "${runs[@]}"; do
  name=${r%%|*}
  read -r -a args <<<"${r#*|}"
  dir=$out/$name
  mkdir -p "$dir/files"
  for f in story.txt switches.txt novel.epub; do cp "$work/$f" "$dir/files/"; done
  status=0
  (cd "$dir/files" && "$bin" "${args[@]}" >../stdout 2>../stderr) || status=$?
  echo "$status" >"$dir/status"
  for f in story.txt switches.txt novel.epub; do rm -f "$dir/files/$f"; done
  # Times and speeds differ from run to run; everything else must not.
  sed -i -E 's/^(Conversion time: ).*/\1<masked>/' \
    "$dir/stdout" "$dir/stderr"
done
echo "recorded ${#runs[@]} runs in $out"
