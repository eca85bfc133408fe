#!/usr/bin/env bash
# One file with chapter marks and M4B, measured side by side on this
# machine; prints a Markdown section (bench/compare.sh appends it to
# bench/RESULTS.md):
#  1. one file with marks (-m) against a file per chapter, same text and
#     chapters: MP3 with one encoder, MP3 with the default threads, Ogg
#     Vorbis (best of RUNS alternating runs, wall time);
#  2. M4B (-M) against the ffmpeg command line encoding the same samples
#     with the same encoder, coder and bit rate into the same muxer, both
#     held to one core (taskset -c 0), then both free to use every core;
#     processor time (user + system) of each.
# Needs a Release build in build/ with M4B and Ogg Vorbis, and the Debian
# packages ffmpeg, time and util-linux (taskset).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
words=${WORDS:-1300}  # about 40 minutes of audio at 25 wpm
runs=${RUNS:-3}

for tool in ffmpeg taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "onefile.sh: $tool is missing (apt-get install ffmpeg time util-linux)" >&2; exit 1; }
done
cmake --build build -j2 --target ditsmith >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Common English words, 13 a sentence, a chapter every 100 words.
source "$root/bench/words.sh"
bench_text "$words" 100 > book.txt

# Wall time, then processor time (user + system), of one run.
timed() {
  /usr/bin/time -f "%e %U %S" -o timing "$@" >/dev/null 2>&1
  tail -1 timing
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# Each pair alternates, so both see the same machine load.
declare -A best
measure() {  # key, command...
  local key=$1
  shift
  local t
  t=$(timed "$@")
  best[$key]=$(min "${t%% *}" "${best[$key]:-}")
  local cpu
  cpu=$(awk -v u="$(echo "$t" | cut -d' ' -f2)" -v s="$(echo "$t" | cut -d' ' -f3)" 'BEGIN { printf "%.2f", u + s }')
  best[$key.cpu]=$(min "$cpu" "${best[$key.cpu]:-}")
}

# The samples ffmpeg encodes: the book's audio, decoded from its Ogg
# Vorbis rendering (the same length, the same keyed tones).
"$bin" -O -c "" -o all book.txt >/dev/null
ffmpeg -nostdin -v error -y -i all.ogg -f s16le -ac 1 book.raw
audio_s=$(awk -v b="$(stat -c %s book.raw)" 'BEGIN { printf "%.0f", b / 2 / 11025 }')
ffmpeg_cmd=(ffmpeg -nostdin -v error -y -f s16le -ar 11025 -ac 1 -i book.raw -c:a aac -aac_coder fast -b:a 16k -f ipod ffmpeg.m4b)

for _ in $(seq "$runs"); do
  measure mp3_files "$bin" -j 1 book.txt
  measure mp3_one "$bin" -j 1 -m book.txt
  measure mp3t_files "$bin" book.txt
  measure mp3t_one "$bin" -m book.txt
  measure ogg_files "$bin" -O book.txt
  measure ogg_one "$bin" -O -m book.txt
  measure m4b_core taskset -c 0 "$bin" -M book.txt
  measure ffmpeg_core taskset -c 0 "${ffmpeg_cmd[@]}" -threads 1
  measure m4b_all "$bin" -M book.txt
  measure ffmpeg_all "${ffmpeg_cmd[@]}" -threads 0
done
ratio() { awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.3f", a / b }'; }

cat <<MD

One file with chapter marks and M4B (\`bench/onefile.sh\`, $(date +%Y-%m-%d), $(nproc) cores):
${words} words in chapters of 100 (${audio_s} s of audio at 25 wpm, 11025 Hz, 16 kbit/s),
best of ${runs} alternating runs, wall time.

| run | a file per chapter | one file (-m) | one file / files | processor time: files, one file | one file / files |
|---|---|---|---|---|---|
| MP3, one encoder (-j 1) | ${best[mp3_files]} s | ${best[mp3_one]} s | $(ratio mp3_one mp3_files) | ${best[mp3_files.cpu]} s, ${best[mp3_one.cpu]} s | $(ratio mp3_one.cpu mp3_files.cpu) |
| MP3, default threads | ${best[mp3t_files]} s | ${best[mp3t_one]} s | $(ratio mp3t_one mp3t_files) | ${best[mp3t_files.cpu]} s, ${best[mp3t_one.cpu]} s | $(ratio mp3t_one.cpu mp3t_files.cpu) |
| Ogg Vorbis (-O) | ${best[ogg_files]} s | ${best[ogg_one]} s | $(ratio ogg_one ogg_files) | ${best[ogg_files.cpu]} s, ${best[ogg_one.cpu]} s | $(ratio ogg_one.cpu ogg_files.cpu) |

M4B against \`${ffmpeg_cmd[*]}\` on the same samples (decoded from the
book's Ogg Vorbis rendering); processor time is user + system:

| run | wall time | processor time | / ffmpeg (wall) |
|---|---|---|---|
| taskset -c 0 ditsmith -M book.txt | ${best[m4b_core]} s | ${best[m4b_core.cpu]} s | $(ratio m4b_core ffmpeg_core) (processor time $(ratio m4b_core.cpu ffmpeg_core.cpu)) |
| taskset -c 0 ffmpeg ... -threads 1 | ${best[ffmpeg_core]} s | ${best[ffmpeg_core.cpu]} s | 1.000 |
| ditsmith -M book.txt, every core | ${best[m4b_all]} s | ${best[m4b_all.cpu]} s | $(ratio m4b_all ffmpeg_all) (processor time $(ratio m4b_all.cpu ffmpeg_all.cpu)) |
| ffmpeg ... -threads 0, every core | ${best[ffmpeg_all]} s | ${best[ffmpeg_all.cpu]} s | 1.000 |
MD
