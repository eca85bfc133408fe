#!/usr/bin/env bash
# Records what a fixed set of runs makes: every output file, and standard
# output and error with the timing figures masked, one folder per run.
# Run it with the program before a change and after, and compare the two
# folders: a change that should not alter behaviour leaves them identical.
#   bench/same_output.sh build/ditsmith /tmp/before
#   ... change, rebuild ...
#   bench/same_output.sh build/ditsmith /tmp/after
#   bench/same_output.sh --compare /tmp/before /tmp/after
# --compare runs diff -r, and for each audio file that differs tells how
# many decoded bytes differ and where (ffmpeg): the speech engine's first
# word in a process varies a little from run to run of the same program,
# so the voice's runs differ there, and only there, even between two runs
# of one build (run the same program twice to see how much).
# Needs pandoc (the book). Every run is -j 1 or single-threaded, seeded
# where anything random runs.
set -euo pipefail
if [ "${1:-}" = --compare ]; then
  differ=0
  while read -r line; do
    differ=1
    echo "$line"
    if [[ $line =~ ^Binary\ files\ (.*)\ and\ (.*)\ differ$ ]]; then
      a=${BASH_REMATCH[1]} b=${BASH_REMATCH[2]}
      cmp -l <(ffmpeg -nostdin -v error -i "$a" -ac 1 -f s16le -) <(ffmpeg -nostdin -v error -i "$b" -ac 1 -f s16le -) |
        awk -v rate="$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$a")" \
          'NR == 1 { f = $1 } { l = $1 } END { printf "  decoded: %d bytes differ, %.2f to %.2f s\n", NR, f / 2 / rate, l / 2 / rate }' ||
        true
    fi
  done < <(diff -r "$2" "$3" 2>&1)
  exit "$differ"
fi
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
