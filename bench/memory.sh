#!/usr/bin/env bash
# Peak resident memory of ditsmith against the length of the text: one word
# is held at a time, so the figure must stay flat. Generated texts (no stored
# book) of 1 MB and 50 MB in no-output mode (-X), and of 100 kB and 1 MB with
# MP3 output (the last one is about 100 hours of audio and takes minutes),
# with one encoder and with 2 and 4 encoding threads.
# Writes bench/MEMORY.md. Needs a Release build in build/ and /usr/bin/time
# (Debian package time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
command -v /usr/bin/time >/dev/null || { echo "memory.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
cmake --build build -j2 --target ditsmith >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A deterministic text of about $1 bytes: common words, 13 to a sentence.
gen_text() {
  awk -v bytes="$1" 'BEGIN {
    srand(1)
    m = split("the of and to in is it that was he for on are as with his they at be this from have or by one had not but what all were when we there can an your which their said if do will each about how up out them then she many some so these would other into has more her two like him see time could no make than first been", w, " ")
    for (n = 0; n < bytes;) {
      s = w[int(rand() * m) + 1]
      n += length(s) + 1; k++
      printf "%s%s", s, (k % 13 == 0) ? ".\n" : " "
    }
  }'
}

rows=""
measure() {  # size label, extra options
  gen_text "$1" > text.txt
  /usr/bin/time -f "%M %e" -o timing "$bin" $3 text.txt > out.txt 2>/dev/null
  read -r kb secs < timing
  local audio
  audio=$(sed -n 's/^Total words: \(.*\), total time: \(.*\)$/\1 words, \2 of audio/p' out.txt)
  rows+="| $2 | $([ "$3" = -X ] && echo "-X" || echo "MP3 output, $3") | $audio | $kb KiB | $secs s |"$'\n'
  rm -f Chapter*.mp3
}
measure 1000000 "1 MB" -X
measure 50000000 "50 MB" -X
measure 100000 "100 kB" "-j 1"
measure 1000000 "1 MB" "-j 1"
measure 100000 "100 kB" "-j 2"
measure 1000000 "1 MB" "-j 2"
measure 100000 "100 kB" "-j 4"
measure 1000000 "1 MB" "-j 4"

cat > "$root/bench/MEMORY.md" <<MD
# Peak memory against text length

Measured by \`bench/memory.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores, default settings.

| text | mode | converted | peak RSS | wall time |
|---|---|---|---|---|
${rows}
MD
cat "$root/bench/MEMORY.md"
