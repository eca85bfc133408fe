#!/usr/bin/env bash
# A long book read as EPUB against the same book's own plain-text export
# (pandoc's): the book must convert in at most 1.03 times the time of its
# text (reading the book must not show), and its memory must stay flat: at
# most 16 MiB plus the largest page of the book. The book is generated
# (15 chapters of 1000 common words, paragraphs of five sentences), made an
# EPUB 3 by pandoc, with a contents page; for the memory bound also as one
# single page, and ten times as long in one page. Times are the best of
# alternating runs, wall-clock and processor (user + system: the fairer
# figure on a machine that is busy with other work).
#
#   bench/epub.sh [runs]     (default 3)
#
# Writes the EPUB section of bench/RESULTS.md. Needs a Release build in
# build/, pandoc and /usr/bin/time (Debian packages pandoc, time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/ditsmith
runs=${1:-3}
for tool in /usr/bin/time pandoc; do
  command -v "$tool" >/dev/null || { echo "epub.sh: $tool is missing" >&2; exit 1; }
done
cmake --build build -j2 --target ditsmith >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The book in Markdown; $1 the heading of each chapter ("#" or "##").
gen_book() {
  awk -v mark="$1" -v chapters="$2" 'BEGIN {
    srand(1)
    m = split("the of and to in is it that was he for on are as with his they at be this from have or by one had not but what all were when we there can an your which their said if do will each about how up out them then she many some so these would other into has more her two like him see time could no make than first been", w, " ")
    print "---\ntitle: A Long Book\nauthor: Bench Writer\ndate: 2026\n---\n"
    if (mark == "##") print "# A Long Book\n"
    for (c = 1; c <= chapters; c++) {
      printf "%s Chapter %d\n\n", mark, c
      for (n = 0; n < 1000;) {
        for (s = 0; s < 5; s++) {
          for (k = 0; k < 10; k++) { printf "%s%s", (k ? " " : ""), w[int(rand() * m) + 1]; n++ }
          printf ". "
        }
        printf "\n\n"
      }
    }
  }'
}
gen_book "#" 15 > book.md
gen_book "##" 15 > onepage.md
gen_book "##" 150 > bigpage.md
pandoc book.md -o book.epub --toc
pandoc book.epub -t plain --wrap=none -o book.txt
pandoc onepage.md -o onepage.epub --epub-chapter-level=1
pandoc bigpage.md -o bigpage.epub --epub-chapter-level=1

# Largest page of a book, in bytes.
largest_page() {
  /usr/bin/python3 -c 'import sys, zipfile; print(max(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist() if i.filename.endswith(".xhtml")))' "$1"
}

# One run: "wall-seconds processor-seconds peak-KiB".
measure() {
  rm -rf out && mkdir out
  (cd out && /usr/bin/time -f "%e %U %S %M" -o ../timing "$bin" "$@" >../out.txt 2>/dev/null)
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' timing
}
kib() { measure "$@" | awk '{ print $3 }'; }
best() { sort -n | head -1; }

ew=() ec=() tw=() tc=() ex=() tx=()
for ((i = 0; i < runs; i++)); do
  read -r w c epub_kb < <(measure ../book.epub); ew+=("$w"); ec+=("$c")
  read -r w c text_kb < <(measure -u ../book.txt); tw+=("$w"); tc+=("$c")
  read -r w _ _ < <(measure -X ../book.epub); ex+=("$w")
  read -r w _ _ < <(measure -X -u ../book.txt); tx+=("$w")
done
audio=$(sed -n 's/^Total words: \(.*\), total time: \(.*\)$/\1 words, \2 of audio/p' out.txt)
e_w=$(printf '%s\n' "${ew[@]}" | best); e_c=$(printf '%s\n' "${ec[@]}" | best)
t_w=$(printf '%s\n' "${tw[@]}" | best); t_c=$(printf '%s\n' "${tc[@]}" | best)
e_x=$(printf '%s\n' "${ex[@]}" | best); t_x=$(printf '%s\n' "${tx[@]}" | best)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
bound() { awk -v p="$1" 'BEGIN { printf "%d", 16 * 1024 + p / 1024 }'; }

# Memory: reading alone (-X), one encoder (-j 1), and the default threads.
text_row="| book.txt (plain text, -u) | | | $(kib -X -u ../book.txt) KiB | $(kib -j 1 -u ../book.txt) KiB | $text_kb KiB |"
book_row="| book.epub (15 pages) | $(largest_page book.epub) B | $(bound "$(largest_page book.epub)") KiB | $(kib -X ../book.epub) KiB | $(kib -j 1 ../book.epub) KiB | $epub_kb KiB |"
one_row="| onepage.epub (the same text in one page) | $(largest_page onepage.epub) B | $(bound "$(largest_page onepage.epub)") KiB | $(kib -X ../onepage.epub) KiB | $(kib -j 1 ../onepage.epub) KiB | $(kib ../onepage.epub) KiB |"
big_row="| bigpage.epub (ten times the text, one page) | $(largest_page bigpage.epub) B | $(bound "$(largest_page bigpage.epub)") KiB | $(kib -X ../bigpage.epub) KiB | | |"

section=$(cat <<MD
<!-- epub -->
## Books (EPUB) against their plain text

Measured by \`bench/epub.sh $runs\` on $(date -u +%Y-%m-%d), $(nproc) cores. A generated book
of 15 chapters ($audio at 25 wpm, 11025 Hz, 16 kbit/s), made an EPUB 3 by
\`pandoc book.md -o book.epub --toc\`, against its own plain-text export
(\`pandoc book.epub -t plain --wrap=none -o book.txt\`, converted with -u).
Best of $runs alternating runs; processor time is user + system time.

| run | wall time | processor time |
|---|---|---|
| ditsmith book.epub | ${e_w} s | ${e_c} s |
| ditsmith -u book.txt | ${t_w} s | ${t_c} s |
| ratio book / text (target at most 1.03) | $(ratio "$e_w" "$t_w") | $(ratio "$e_c" "$t_c") |
| ditsmith -X book.epub (reading, nothing encoded) | ${e_x} s | |
| ditsmith -X -u book.txt | ${t_x} s | |

Peak resident memory against the bound of 16 MiB plus the book's largest
page (reading a book holds one page's text at a time; the encoders add
what they add for any text):

| input | largest page | bound | -X | -j 1 | default (one thread per core) |
|---|---|---|---|---|---|
${text_row}
${book_row}
${one_row}
${big_row}
<!-- /epub -->
MD
)

results=$root/bench/RESULTS.md
# Replaces the section when it is there, else adds it before the section
# of bench/air.sh (which keeps what comes before its own), or at the end.
/usr/bin/python3 - "$results" "$section" <<'PY'
import re, sys
path, section = sys.argv[1], sys.argv[2]
text = open(path).read()
pattern = re.compile(r"<!-- epub -->.*?<!-- /epub -->\n?", re.S)
if pattern.search(text):
    text = pattern.sub(lambda m: section + "\n", text)
elif "\n## On-the-air conditions\n" in text:
    at = text.index("\n## On-the-air conditions\n") + 1
    text = text[:at] + section + "\n\n" + text[at:]
else:
    text = text.rstrip("\n") + "\n\n" + section + "\n"
open(path, "w").write(text)
PY
echo "$section"
