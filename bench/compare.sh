#!/usr/bin/env bash
# Whole-process performance of ditsmith, measured side by side on this
# machine, and written to bench/RESULTS.md:
#  1. plain conversion of a generated text (default settings) against the
#     stock lame encoder on raw PCM of the same length (the output decoded
#     back with mpg123); the same with -O (Ogg Vorbis) against oggenc at the
#     same settings (mono, same rate, average bit rate 16 kbit/s), on the Ogg
#     output decoded back with oggdec;
#  2. the noise path per word against a minimal loop of the same arithmetic
#     (micro benchmark);
#  3. peak resident memory for several text lengths.
# Needs a Release build in build/ (scripts/example.sh makes one) and the
# Debian packages lame, mpg123, vorbis-tools, time and libbenchmark-dev, and
# a build with Ogg Vorbis.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
words=${WORDS:-2600}    # about 80 minutes of audio at 25 wpm
runs=${RUNS:-3}

for tool in lame mpg123 oggenc oggdec /usr/bin/time; do
  command -v "$tool" >/dev/null ||
    { echo "compare.sh: $tool is missing (apt-get install lame mpg123 vorbis-tools time)" >&2; exit 1; }
done
cmake --build build -j2 --target ditsmith synth_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A deterministic text of common English words, 13 words a sentence.
gen_text() {
  awk -v n="$1" 'BEGIN {
    srand(1)
    m = split("the of and to in is it that was he for on are as with his they at be this from have or by one had not but what all were when we there can an your which their said if do will each about how up out them then she many some so these would other into has more her two like him see time could no make than first been its who now people my made over did down only way find use may water long little very after words called just where most know", w, " ")
    for (i = 0; i < n; i++) { printf "%s", w[int(rand() * m) + 1]; printf (i % 13 == 12) ? ".\n" : " " }
  }'
}
gen_text "$words" > book.txt

# Wall time in seconds of one run of a command.
wall() {
  /usr/bin/time -f "%e" -o timing "$@" >/dev/null 2>&1
  tail -1 timing
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# ditsmith and lame alternate, so both see the same machine load.
"$bin" book.txt >/dev/null
mpg123 -q -s Chapter0000.mp3 > book.raw
lame_cmd=(lame --noreplaygain -r -s 11.025 --bitwidth 16 --signed --little-endian -m m -b 16 -q 5 --resample 11.025 book.raw lame.mp3)
ditsmith_s="" lame_s=""
for _ in $(seq "$runs"); do
  ditsmith_s=$(min "$(wall "$bin" book.txt)" "$ditsmith_s")
  lame_s=$(min "$(wall "${lame_cmd[@]}")" "$lame_s")
done
# The same for Ogg Vorbis: ditsmith -O and oggenc alternate.
"$bin" -O book.txt >/dev/null
oggdec -Q -R -o book_ogg.raw Chapter0000.ogg
oggenc_cmd=(oggenc -Q -r -B 16 -C 1 -R 11025 --managed -b 16 -o oggenc.ogg book_ogg.raw)
ogg_s="" oggenc_s=""
for _ in $(seq "$runs"); do
  ogg_s=$(min "$(wall "$bin" -O book.txt)" "$ogg_s")
  oggenc_s=$(min "$(wall "${oggenc_cmd[@]}")" "$oggenc_s")
done
ogg_ratio=$(awk -v a="$ogg_s" -v b="$oggenc_s" 'BEGIN { printf "%.2f", a / b }')
ogg_hours_per_min=$(awk -v s="$(stat -c %s book_ogg.raw)" -v t="$ogg_s" 'BEGIN { printf "%.1f", s / 2 / 11025 / 3600 / (t / 60) }')

audio=$("$bin" -X book.txt | sed -n 's/^Total words: .*, total time: //p')
ratio=$(awk -v a="$ditsmith_s" -v b="$lame_s" 'BEGIN { printf "%.2f", a / b }')
hours_per_min=$(awk -v s="$(stat -c %s book.raw)" -v t="$ditsmith_s" 'BEGIN { printf "%.1f", s / 2 / 11025 / 3600 / (t / 60) }')

noise_json=$("$root/build/synth_bench" --benchmark_filter='AddNoise|NoiseFloorLoop' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
median() { echo "$noise_json" | awk -v name="\"$1_median\"" '$0 ~ name { found = 1 } found && /"real_time"/ { gsub(/[,]/, ""); printf "%.2f\n", $2; exit }'; }
noise_ms=$(median BM_AddNoise)
floor_ms=$(median BM_NoiseFloorLoop)
noise_ratio=$(awk -v a="$noise_ms" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')

rss_rows=""
for n in 1000 "$words" 20000; do
  gen_text "$n" > len.txt
  /usr/bin/time -f "%M" -o timing "$bin" len.txt >/dev/null 2>&1 || true
  kb=$(tail -1 timing)
  rss_rows+="| $n words, MP3 output | $kb KiB |"$'\n'
  /usr/bin/time -f "%M" -o timing "$bin" -O len.txt >/dev/null 2>&1 || true
  kb=$(tail -1 timing)
  rss_rows+="| $n words, Ogg Vorbis output | $kb KiB |"$'\n'
done

cat > "$root/bench/RESULTS.md" <<MD
# Performance figures

Measured by \`bench/compare.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //').
Text: $words generated words ($audio of audio at 25 wpm, 11025 Hz, 16 kbit/s). Best of $runs runs.

| measurement | figure |
|---|---|
| ditsmith book.txt | ${ditsmith_s} s |
| ${lame_cmd[*]} | ${lame_s} s |
| ratio ditsmith / lame | ${ratio} |
| audio hours converted per minute | ${hours_per_min} |
| ditsmith -O book.txt | ${ogg_s} s |
| ${oggenc_cmd[*]} | ${oggenc_s} s |
| ratio ditsmith -O / oggenc | ${ogg_ratio} |
| audio hours converted per minute, Ogg Vorbis | ${ogg_hours_per_min} |
| noise path per word (addnoise, 1,048,576 samples) | ${noise_ms} ms |
| minimal loop of the same arithmetic | ${floor_ms} ms |
| ratio noise path / minimal loop | ${noise_ratio} |

Peak resident memory:

| run | peak RSS |
|---|---|
${rss_rows}
MD
cat "$root/bench/RESULTS.md"
