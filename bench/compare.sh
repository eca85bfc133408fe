#!/usr/bin/env bash
# Whole-process performance of ditsmith, measured side by side on this
# machine, and written to bench/RESULTS.md:
#  1. plain conversion of a generated text (default settings, one encoder)
#     against the stock lame encoder on raw PCM of the same length (the output decoded
#     back with mpg123); the same with -O (Ogg Vorbis) against oggenc at the
#     same settings (mono, same rate, average bit rate 16 kbit/s), on the Ogg
#     output decoded back with oggdec;
#  2. encoding threads: -j 1, -j 2, the default and -j 4 on an hour of
#     audio against the stock encoder's single-core floor;
#     conversion of the same text with noise (-N 0) against plain
#     conversion;
#  3. the noise path per word at two word lengths and two rates (one per
#     filter form), against a minimal loop of the direct form's arithmetic
#     (micro benchmark);
#  4. the accuracy of the noise filter's two forms at every MP3 sample rate
#     (build/filter_forms);
#  5. an hour of noise at 48000 Hz, decoded and measured minute by minute
#     (build/levels);
#  6. peak resident memory for several text lengths;
#  7. one file with chapter marks and M4B (bench/onefile.sh).
#  8. the on-the-air conditions (bench/air.sh, which adds its section).
#  9. the voice (bench/voice.sh), when the build has it.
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
cmake --build build -j2 --target ditsmith synth_bench filter_forms levels >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A deterministic text of common English words, 13 words a sentence.
source "$root/bench/words.sh"
bench_text "$words" > book.txt

# Wall time in seconds of one run of a command.
wall() {
  /usr/bin/time -f "%e" -o timing "$@" >/dev/null 2>&1
  tail -1 timing
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# ditsmith and lame, each without and with noise, alternate, so all see the
# same machine load. lame encodes the decoded output of each: noisy audio
# costs the encoder itself more than clean audio.
"$bin" -j 1 book.txt >/dev/null
mpg123 -q -s Chapter0000.mp3 > book.raw
"$bin" -j 1 -N 0 book.txt >/dev/null
mpg123 -q -s Chapter0000.mp3 > noisy.raw
lame_cmd=(lame --noreplaygain -r -s 11.025 --bitwidth 16 --signed --little-endian -m m -b 16 -q 5 --resample 11.025 book.raw lame.mp3)
lame_noisy_cmd=("${lame_cmd[@]/book.raw/noisy.raw}")
ditsmith_s="" lame_s="" noisy_s="" lame_noisy_s=""
for _ in $(seq "$runs"); do
  ditsmith_s=$(min "$(wall "$bin" -j 1 book.txt)" "$ditsmith_s")
  lame_s=$(min "$(wall "${lame_cmd[@]}")" "$lame_s")
  noisy_s=$(min "$(wall "$bin" -j 1 -N 0 book.txt)" "$noisy_s")
  lame_noisy_s=$(min "$(wall "${lame_noisy_cmd[@]}")" "$lame_noisy_s")
done
noisy_ratio=$(awk -v a="$noisy_s" -v b="$ditsmith_s" 'BEGIN { printf "%.2f", a / b }')
lame_noisy_ratio=$(awk -v a="$lame_noisy_s" -v b="$lame_s" 'BEGIN { printf "%.2f", a / b }')
# The noise path alone: no encoder, no file (-X).
quiet_s="" quiet_noisy_s=""
for _ in $(seq "$runs"); do
  quiet_s=$(min "$(wall "$bin" -X book.txt)" "$quiet_s")
  quiet_noisy_s=$(min "$(wall "$bin" -X -N 0 book.txt)" "$quiet_noisy_s")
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
# Median wall time in microseconds, and per sample in nanoseconds, of a run.
median() { echo "$noise_json" | awk -v name="\"$1_median\"" '$0 ~ name { found = 1 } found && /"real_time"/ { gsub(/[,]/, ""); printf "%.1f\n", $2; exit }'; }
per_sample() { echo "$noise_json" | awk -v name="\"$1_median\"" '$0 ~ name { found = 1 } found && /"items_per_second"/ { gsub(/[,]/, ""); printf "%.2f\n", 1e9 / $2; exit }'; }
samples() { echo "$noise_json" | awk -v name="\"$1_median\"" '$0 ~ name { found = 1 } found && /"label"/ { match($0, /[0-9]+ samples/); print substr($0, RSTART, RLENGTH - 8); exit }'; }
noise_rows=""
for rate in 11025 48000; do
  for word in 0 1; do
    name="BM_AddNoise/$word/$rate"
    label=$([ "$word" = 0 ] && echo '"EE "' || echo '"PARIS "')
    noise_rows+="| noise path per word, $label ($(samples "$name") samples at $rate Hz) | $(median "$name") µs ($(per_sample "$name") ns per sample) |"$'\n'
  done
done
floor_row="| minimal loop of the direct form's arithmetic, \"PARIS \" at 11025 Hz | $(median BM_NoiseFloorLoop) µs ($(per_sample BM_NoiseFloorLoop) ns per sample) |"

forms=$("$root/build/filter_forms")

# Encoding threads on an hour of audio: -j 1 (the one encoder), -j 2, the
# default (one thread per core) and -j 4, alternating with the stock encoder
# on the same audio, the single-core floor. Wall time, best of the runs, and
# processor time (user + system) of that run.
bench_text 2000 > hour.txt
"$bin" -j 1 hour.txt >/dev/null
mpg123 -q -s Chapter0000.mp3 > hour.raw
hour_lame_cmd=("${lame_cmd[@]/book.raw/hour.raw}")
thread_audio=$("$bin" -X hour.txt | sed -n 's/^Total words: .*, total time: //p')
thread_hours=$(awk -v s="$(stat -c %s hour.raw)" 'BEGIN { printf "%.4f", s / 2 / 11025 / 3600 }')
declare -A best_wall best_cpu
thread_sets=("-j 1" "-j 2" "default" "-j 4")
hour_lame_s=""
for _ in $(seq "$runs"); do
  hour_lame_s=$(min "$(wall "${hour_lame_cmd[@]}")" "$hour_lame_s")
  for set in "${thread_sets[@]}"; do
    opts=()
    [ "$set" = default ] || read -r -a opts <<< "$set"
    /usr/bin/time -f "%e %U %S" -o timing "$bin" "${opts[@]}" hour.txt >/dev/null 2>&1
    read -r w u sy < <(tail -1 timing)
    if [ -z "${best_wall[$set]:-}" ] || awk -v a="$w" -v b="${best_wall[$set]}" 'BEGIN { exit !(a < b) }'; then
      best_wall[$set]=$w
      best_cpu[$set]=$(awk -v u="$u" -v s="$sy" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
done
thread_rows=""
for set in "${thread_sets[@]}"; do
  thread_rows+=$(awk -v w="${best_wall[$set]}" -v c="${best_cpu[$set]}" -v f="$hour_lame_s" -v one="${best_wall[-j 1]}" \
    -v h="$thread_hours" -v set="$set" \
    'BEGIN { printf "| ditsmith %s hour.txt | %.2f s | %.2f | %.2fx | %.2f s |", set, w, w / f, one / w, c / h }')$'\n'
done

# An hour of noise at the top rate, through the real binary and decoder.
hour_args=(-s 48000 -N 10 hour.txt)
"$bin" "${hour_args[@]}" >/dev/null
hour_audio=$("$bin" -X -s 48000 hour.txt | sed -n 's/^Total words: .*, total time: //p')
hour_levels=$(mpg123 -q -s Chapter0000.mp3 | "$root/build/levels" 48000)

rss_rows=""
for n in 1000 "$words" 20000; do
  bench_text "$n" > len.txt
  for j in 1 2 4; do
    /usr/bin/time -f "%M" -o timing "$bin" -j "$j" len.txt >/dev/null 2>&1 || true
    kb=$(tail -1 timing)
    rss_rows+="| $n words, MP3 output, -j $j | $kb KiB |"$'\n'
  done
  /usr/bin/time -f "%M" -o timing "$bin" -O len.txt >/dev/null 2>&1 || true
  kb=$(tail -1 timing)
  rss_rows+="| $n words, Ogg Vorbis output | $kb KiB |"$'\n'
done

# bench/epub.sh keeps its own section of the file, which stays.
epub_section=$(sed -n '/^<!-- epub -->$/,/^<!-- \/epub -->$/p' "$root/bench/RESULTS.md" 2>/dev/null || true)
cat > "$root/bench/RESULTS.md" <<MD
# Performance figures

Measured by \`bench/compare.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //').
Text: $words generated words ($audio of audio at 25 wpm, 11025 Hz, 16 kbit/s). Best of $runs runs.

| measurement | figure |
|---|---|
| ditsmith -j 1 book.txt | ${ditsmith_s} s |
| ${lame_cmd[*]} | ${lame_s} s |
| ratio ditsmith -j 1 / lame | ${ratio} |
| audio hours converted per minute | ${hours_per_min} |
| ditsmith -O book.txt | ${ogg_s} s |
| ${oggenc_cmd[*]} | ${oggenc_s} s |
| ratio ditsmith -O / oggenc | ${ogg_ratio} |
| audio hours converted per minute, Ogg Vorbis | ${ogg_hours_per_min} |

Encoding threads ($(nproc) cores; the default is one thread per core): an hour
of text (2000 words, $thread_audio of audio), against the stock encoder on the
same audio (\`${hour_lame_cmd[*]}\`: ${hour_lame_s} s), the single-core floor.
Best of $runs alternating runs; processor time is user + system time of that
run, per hour of audio.

| run | wall time | / floor | speed-up over -j 1 | processor time per audio hour |
|---|---|---|---|---|
${thread_rows}
Noise (same text, same run, alternating with the runs above):

| measurement | figure |
|---|---|
| ditsmith -j 1 -N 0 book.txt | ${noisy_s} s |
| ratio ditsmith -j 1 -N 0 / ditsmith -j 1 | ${noisy_ratio} |
| lame as above on the decoded output of ditsmith -N 0 | ${lame_noisy_s} s |
| ratio lame on noisy / lame on clean samples | ${lame_noisy_ratio} |
| ditsmith -X book.txt / ditsmith -X -N 0 book.txt (no encoder) | ${quiet_s} s / ${quiet_noisy_s} s |
${noise_rows}${floor_row}

The noise filter's two forms at every MP3 sample rate, each against the
exact design in extended precision, on the loudest input the noise path
gives (a 600 Hz tone at -N 10 plus the rate's noise, 20 s): gain at the
band's centre, -3 dB edges of its response, error of its 16-bit output
(below the output's power, and in LSB), and for the direct form in single
precision the largest pole of its rounded coefficients. "used" is the form
the program runs at that rate.

${forms}

An hour of noise at 48000 Hz (\`ditsmith ${hour_args[*]}\`, ${hour_audio} of audio,
decoded with mpg123): ${hour_levels}.

Peak resident memory:

| run | peak RSS |
|---|---|
${rss_rows}
MD
[ -z "$epub_section" ] || printf '\n%s\n' "$epub_section" >> "$root/bench/RESULTS.md"
"$root/bench/onefile.sh" >> "$root/bench/RESULTS.md"
"$root/bench/air.sh" >/dev/null
# The voice's figures, when the build has it, as the last section.
if "$bin" -h | grep -q "USE_VOICE=YES"; then "$root/bench/voice.sh" >/dev/null; fi
cat "$root/bench/RESULTS.md"
