#!/usr/bin/env bash
# The voice's cost, measured on this machine and written to the "Voice"
# section at the end of bench/RESULTS.md (replacing the one there):
#  1. a list of 2000 words, one a line, converted with the voice after each
#     word (-V after) and without it, with one encoder (-j 1), with the
#     encoding threads (the default) and without output (-X, no encoder);
#     wall time and processor time of each, best of RUNS alternating runs;
#  2. the speech's own steps for the same words (build/voice_split):
#     synthesis by libespeak-ng, resampling by libsoxr, trimming and scaling.
# The speech's share is the -X run with the voice less the one without; the
# encoder's share is a -j 1 run less its -X run; both in processor time, so
# that other work on the machine does not move them.
# Needs a Release build with the voice in build/ and the Debian package time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
words=${WORDS:-2000}
runs=${RUNS:-3}

command -v /usr/bin/time >/dev/null || { echo "voice.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
cmake --build build -j2 --target ditsmith voice_split >/dev/null
"$bin" -h | grep -q "USE_VOICE=YES" || { echo "voice.sh: build/ditsmith has no voice" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The words of bench/compare.sh's text, one a line.
source "$root/bench/words.sh"
bench_words "$words" > list.txt

# Wall, user and system seconds of one run.
measure() {
  /usr/bin/time -f "%e %U %S" -o timing "$@" >/dev/null 2>&1
  tail -1 timing
}
# Keeps the run with the smaller wall time: "wall user system".
best() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (b == "" || x[1] < y[1]) ? a : b }'; }

declare -A t
names=(plain_x voice_x plain_1 voice_1 plain_j voice_j)
declare -A cmd=(
  [plain_x]="$bin -X list.txt" [voice_x]="$bin -X -V after list.txt"
  [plain_1]="$bin -j 1 list.txt" [voice_1]="$bin -j 1 -V after list.txt"
  [plain_j]="$bin list.txt" [voice_j]="$bin -V after list.txt")
for _ in $(seq "$runs"); do
  for n in "${names[@]}"; do
    # shellcheck disable=SC2086
    t[$n]=$(best "$(measure ${cmd[$n]})" "${t[$n]:-}")
  done
done
plain_audio=$("$bin" -X list.txt | sed -n 's/^Total words: [0-9]*, total time: //p')
voice_audio=$("$bin" -X -V after list.txt | sed -n 's/^Total words: [0-9]*, total time: //p')
"$root/build/voice_split" list.txt > split.txt
get() { awk -v k="$1" '$1 == k { print $2 }' split.txt; }
wall() { echo "${t[$1]}" | awk '{ print $1 }'; }
cpu() { echo "${t[$1]}" | awk '{ printf "%.2f", $2 + $3 }'; }
cores() { echo "${t[$1]}" | awk '{ printf "%.2f", ($2 + $3) / ($1 > 0 ? $1 : 1) }'; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }
speech_s=$(sub "$(cpu voice_x)" "$(cpu plain_x)")
encoder_voice_s=$(sub "$(cpu voice_1)" "$(cpu voice_x)")
encoder_plain_s=$(sub "$(cpu plain_1)" "$(cpu plain_x)")
share=$(awk -v s="$speech_s" -v e="$encoder_voice_s" 'BEGIN { printf "%.0f", 100 * s / e }')

section=$(cat <<MD
## Voice

Measured by \`bench/voice.sh\` on $(date +%Y-%m-%d), $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1).
A list of $words words, one a line (the words of the text above), at the
default settings (25 wpm, 11025 Hz, 16 kbit/s): $plain_audio of audio
without the voice, $voice_audio with it (\`-V after\`: each word, a pause,
the word spoken, a pause). Best of $runs alternating runs; processor time is
user + system time of that run.

| run | wall time | processor time | cores busy |
|---|---|---|---|
| ditsmith -X list.txt (no encoder) | $(wall plain_x) s | $(cpu plain_x) s | $(cores plain_x) |
| ditsmith -X -V after list.txt | $(wall voice_x) s | $(cpu voice_x) s | $(cores voice_x) |
| ditsmith -j 1 list.txt | $(wall plain_1) s | $(cpu plain_1) s | $(cores plain_1) |
| ditsmith -j 1 -V after list.txt | $(wall voice_1) s | $(cpu voice_1) s | $(cores voice_1) |
| ditsmith list.txt (one encoder per core) | $(wall plain_j) s | $(cpu plain_j) s | $(cores plain_j) |
| ditsmith -V after list.txt | $(wall voice_j) s | $(cpu voice_j) s | $(cores voice_j) |

Where the processor time of \`-j 1 -V after\` goes: the speech is the \`-X\`
run with the voice less the one without ($speech_s s), the encoder the
\`-j 1\` run less its \`-X\` run ($encoder_voice_s s; $encoder_plain_s s without
the voice, for less audio). The speech takes $share % of the encoder's time.
Its steps, timed apart (processor time) for the same $(get words) words
($(get speech_seconds) s of speech) by \`build/voice_split list.txt\`:

| step | processor time |
|---|---|
| synthesis (libespeak-ng) | $(get synthesis) s |
| resampling 22050 to 11025 Hz (libsoxr) | $(get resampling) s |
| trimming, fading, scaling | $(get shaping) s |
MD
)

results=$root/bench/RESULTS.md
if [ -f "$results" ]; then
  # Everything before the Voice section, ending in one empty line.
  awk '/^## Voice$/ { exit } { line[n++] = $0 }
       END { while (n > 0 && line[n - 1] == "") n--; for (i = 0; i < n; i++) print line[i]; print "" }' \
    "$results" > results.md
else
  printf '# Performance figures\n\n' > results.md
fi
printf '%s\n' "$section" >> results.md
cp results.md "$results"
printf '%s\n' "$section"
