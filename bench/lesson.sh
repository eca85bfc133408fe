#!/usr/bin/env bash
# A lesson costs what its words cost: a text seen through the filter of
# known characters (--koch 12) against a plain text of exactly the words it
# keeps, in the same order. The filtered run must take at most 1.03 times
# the time of the kept words' (reading and leaving out the other words must
# not show). The kept text is made here with awk, by the rule the filter
# follows on these words (upper case, a sentence's full stop dropped, only
# the letters K M U R E S N A P T L W), and the two runs must report the
# same number of words and the same audio time. Times are the best of
# alternating runs, wall-clock and processor (user + system).
#
#   bench/lesson.sh [runs]     (default 3)
#
# Writes the lesson section of bench/RESULTS.md. Needs a Release build in
# build/ and /usr/bin/time (Debian package time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
runs=${1:-3}
command -v /usr/bin/time >/dev/null || { echo "lesson.sh: /usr/bin/time is missing" >&2; exit 1; }
cmake --build build -j2 --target ditsmith >/dev/null
# shellcheck source=bench/words.sh
source "$root/bench/words.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

bench_text 200000 > book.txt
awk '{ for (i = 1; i <= NF; i++) { w = toupper($i); sub(/\.$/, "", w); if (w ~ /^[KMURESNAPTLW]+$/) print w } }' \
  book.txt > kept.txt

# One run: "wall-seconds processor-seconds"; the run's totals in totals.
measure() {
  rm -rf out && mkdir out
  (cd out && /usr/bin/time -f "%e %U %S" -o ../timing "$bin" "$@" >../out.txt 2>/dev/null)
  grep '^Total words' out.txt > totals
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' timing
}
best() { sort -n | head -1; }

fw=() fc=() kw=() kc=()
for ((i = 0; i < runs; i++)); do
  read -r w c < <(measure --koch 12 ../book.txt); fw+=("$w"); fc+=("$c"); cp totals filtered.totals
  read -r w c < <(measure ../kept.txt); kw+=("$w"); kc+=("$c"); cp totals kept.totals
done
cmp -s filtered.totals kept.totals || {
  echo "lesson.sh: the filtered text and the kept words differ: $(cat filtered.totals) / $(cat kept.totals)" >&2
  exit 1
}
kept_line=$(measure -X --koch 12 ../book.txt >/dev/null; grep '^Kept' out.txt | tail -1)
f_w=$(printf '%s\n' "${fw[@]}" | best); f_c=$(printf '%s\n' "${fc[@]}" | best)
k_w=$(printf '%s\n' "${kw[@]}" | best); k_c=$(printf '%s\n' "${kc[@]}" | best)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

section=$(cat <<MD
<!-- lesson -->
## A lesson against its kept words

Measured by \`bench/lesson.sh $runs\` on $(date -u +%Y-%m-%d), $(nproc) cores. A text of
200000 common words (\`bench_text 200000\` of bench/words.sh) converted with
\`--koch 12\` against a plain text of the words it keeps, one a line
(both: $(sed 's/^Total words: \(.*\), total time: \(.*\)$/\1 words, \2 of audio/' kept.totals); the filter
kept ${kept_line#Kept: }). Best of $runs alternating runs, MP3 at the
defaults; processor time is user + system time (the fairer figure on a
machine busy with other work; load average during the runs: $(cut -d' ' -f1 /proc/loadavg)).

| run | wall time | processor time |
|---|---|---|
| ditsmith --koch 12 book.txt | ${f_w} s | ${f_c} s |
| ditsmith kept.txt | ${k_w} s | ${k_c} s |
| ratio filtered / kept (target at most 1.03) | $(ratio "$f_w" "$k_w") | $(ratio "$f_c" "$k_c") |
<!-- /lesson -->
MD
)

results=$root/bench/RESULTS.md
/usr/bin/python3 - "$results" "$section" <<'PY'
import re, sys
path, section = sys.argv[1], sys.argv[2]
text = open(path).read()
pattern = re.compile(r"<!-- lesson -->.*?<!-- /lesson -->\n?", re.S)
if pattern.search(text):
    text = pattern.sub(lambda m: section + "\n", text)
else:
    text = text.rstrip("\n") + "\n\n" + section + "\n"
open(path, "w").write(text)
PY
echo "$section"
