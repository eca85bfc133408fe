#!/usr/bin/env bash
# Cost of the on-the-air conditions, measured on this machine and written
# to bench/RESULTS.md as its last section (replacing the one there):
#  1. conversion of a generated text with all six conditions at once against
#     plain conversion of the same text, with the default encoding threads
#     and with one encoder (-j 1);
#  2. each condition alone: its conversion time against plain conversion,
#     and its own cost per minute of audio without the encoder (-X), the
#     difference to plain -X divided by the minutes of audio.
# Needs a Release build in build/ and the Debian package time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
words=${WORDS:-2600}    # about 80 minutes of audio at 25 wpm
runs=${RUNS:-3}

command -v /usr/bin/time >/dev/null || { echo "air.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
cmake --build build -j2 --target ditsmith >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The text of bench/compare.sh: common English words, 13 a sentence.
source "$root/bench/words.sh"
bench_text "$words" > book.txt

# Wall time and processor time (user + system) in seconds of one run; the
# processor time holds up better on a machine that other work shares.
wall() {
  /usr/bin/time -f "%e %U %S" -o timing "$@" >/dev/null 2>&1
  tail -1 timing | awk '{ printf "%s/%.2f", $1, $2 + $3 }'
}
# The smaller of two "wall/cpu" pairs, each part on its own.
min() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (b == "") { print a; exit }
    split(a, x, "/"); split(b, y, "/")
    printf "%s/%s", (x[1] < y[1] ? x[1] : y[1]), (x[2] < y[2] ? x[2] : y[2])
  }'
}
part() { cut -d/ -f"$2" <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each condition with the settings a practice file would use; the seed
# makes every run the same audio.
names=("QSB" "flutter" "QRN" "QRM" "fist" "chirp")
conds=("-A 0.3" "-H 20" "-z 10" "-I 400" "-J 10,3.2,5" "-Y 30")
all="${conds[*]}"

minutes=$("$bin" -X book.txt | sed -n 's/^Total words: .*, total time: //p')
audio_min=$("$bin" -X -r 1 $all book.txt | sed -n 's/^Total words: .*, total time: //p')
to_min() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s / 60 }' <<<"$1"; }
plain_minutes=$(to_min "$minutes")

# All runs alternate, so each sees the same machine load.
declare -A best
keys=("plain" "all" "plain1" "all1" "plainX")
for i in "${!names[@]}"; do keys+=("c$i" "x$i"); done
for _ in $(seq "$runs"); do
  best[plain]=$(min "$(wall "$bin" -r 1 book.txt)" "${best[plain]:-}")
  best[all]=$(min "$(wall "$bin" -r 1 $all book.txt)" "${best[all]:-}")
  best[plain1]=$(min "$(wall "$bin" -j 1 -r 1 book.txt)" "${best[plain1]:-}")
  best[all1]=$(min "$(wall "$bin" -j 1 -r 1 $all book.txt)" "${best[all1]:-}")
  best[plainX]=$(min "$(wall "$bin" -X -r 1 book.txt)" "${best[plainX]:-}")
  for i in "${!names[@]}"; do
    best[c$i]=$(min "$(wall "$bin" -r 1 ${conds[$i]} book.txt)" "${best[c$i]:-}")
    best[x$i]=$(min "$(wall "$bin" -X -r 1 ${conds[$i]} book.txt)" "${best[x$i]:-}")
  done
done

rows=""
for i in "${!names[@]}"; do
  own=$(awk -v a="$(part "${best[x$i]}" 2)" -v b="$(part "${best[plainX]}" 2)" -v m="$plain_minutes" \
    'BEGIN { printf "%.1f", (a - b) * 1000 / m }')
  rows+="| ${names[$i]} (\`${conds[$i]}\`) | $(part "${best[c$i]}" 1) s | $(ratio "$(part "${best[c$i]}" 1)" "$(part "${best[plain]}" 1)") | $(part "${best[c$i]}" 2) s | $(ratio "$(part "${best[c$i]}" 2)" "$(part "${best[plain]}" 2)") | $(part "${best[x$i]}" 2) s | ${own} ms |"$'\n'
done
w() { part "${best[$1]}" 1; }
c() { part "${best[$1]}" 2; }

section=$(cat <<MD
## On-the-air conditions

Measured by \`bench/air.sh\` on $(date +%Y-%m-%d), $(nproc) cores. Text: ${words} generated words
(${minutes} of audio plain, ${audio_min} with the fist's heavier dahs), 11025 Hz, 16 kbit/s, seed 1.
Best of ${runs} alternating runs: wall time, and processor time (user + system, all threads).
Load average during the runs: $(cut -d' ' -f1-3 /proc/loadavg).

| run | default threads: wall | processor | -j 1: wall | processor |
|---|---|---|---|---|
| plain conversion | $(w plain) s | $(c plain) s | $(w plain1) s | $(c plain1) s |
| all six conditions (\`${all}\`) | $(w all) s | $(c all) s | $(w all1) s | $(c all1) s |
| ratio all / plain | $(ratio "$(w all)" "$(w plain)") | $(ratio "$(c all)" "$(c plain)") | $(ratio "$(w all1)" "$(w plain1)") | $(ratio "$(c all1)" "$(c plain1)") |

Each condition alone with the default threads against plain conversion, and
without the encoder (\`-X\`, plain $(c plainX) s of processor time) its own
processor time per minute of audio.

| condition | wall | / plain | processor | / plain | -X processor | own cost per minute of audio |
|---|---|---|---|---|---|---|
${rows}
MD
)

results=$root/bench/RESULTS.md
# Everything before an earlier section of this script stays.
awk '/^## On-the-air conditions$/ { exit } { print }' "$results" > results.md
printf '%s\n' "$section" >> results.md
cp results.md "$results"
printf '%s\n' "$section"
