#!/usr/bin/env bash
# What a short run costs at start: the median, over 9 runs, of the peak
# resident memory, wall time and processor time (user and system) of
# ditsmith on a two-line text (-j 1 to MP3, -X, -V after) and on a short
# book by pandoc (-X), so that a library every run loads shows up. The
# machine's load counts in the wall time; the memory does not vary.
#   bench/startup.sh [program]         (default build/ditsmith)
# Needs /usr/bin/time (Debian package time) and pandoc.
set -euo pipefail
bin=$(realpath "${1:-build/ditsmith}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'CQ CQ DE W1AW K\nThe keeper climbed the stairs.\n' >short.txt
printf -- '---\ntitle: Keeper\n---\n\n# Arrival\n\nThe keeper came.\n' >book.md
pandoc book.md -o book.epub --quiet

median() { sort -n | sed -n 5p; }
for args in "-j 1 short.txt" "-X short.txt" "-j 1 -V after short.txt" "-X book.epub"; do
  : >runs
  for _ in 1 2 3 4 5 6 7 8 9; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "%M %e %U %S" -o t "$bin" $args >/dev/null 2>&1 </dev/null
    cat t >>runs
    rm -f ./*.mp3
  done
  printf '%-34s peak %6s KiB  wall %5s s  cpu %5s s\n' "ditsmith $args" "$(awk '{print $1}' runs | median)" \
    "$(awk '{print $2}' runs | median)" "$(awk '{printf "%.2f\n", $3 + $4}' runs | median)"
done
