#!/usr/bin/env bash
# Makes the EPUB books the end-to-end tests read, into the given folder
# (emptied first): novel.epub by pandoc from a short Markdown novel with a
# cover and a contents page (EPUB 3), nowhere.epub in a language without a
# voice, long.epub of ten long chapters, and tern.epub with its faulty variants by
# tests/fixtures/make_epub.py (EPUB 2); the shapes of real books: charts.epub
# (chapters with sections), voyage.epub (one long chapter with sections) and
# shores.epub (parts over chapters in pages of their own) by pandoc,
# lantern.epub by python3-ebooklib (sections without links, landmarks),
# harbour.epub by dbtoepub (DocBook) when it is installed, and Project
# Gutenberg's layouts pg-old.epub, pg-new.epub and pg-plain.epub by
# tests/fixtures/make_gutenberg.py. The cover images are made by ffmpeg.
# "ready" is written last.
set -euo pipefail
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
cp "$fixtures/novel.md" .
ffmpeg -nostdin -v error -f lavfi -i color=c=blue:s=24x32 -frames:v 1 cover.png
ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=16x16 -frames:v 1 cover.jpg
# With its table of contents as a page of the reading order, as real books have it.
pandoc novel.md -o novel.epub --toc --epub-cover-image=cover.png
# The same in a language no speech voice speaks.
pandoc novel.md -o nowhere.epub --quiet --metadata lang=xx-nowhere
# A long one, to be stopped half-way: ten chapters of 300 words.
awk 'BEGIN { for (k = 1; k <= 10; k++) { printf "# Leg %d\n\n", k; for (i = 0; i < 300; i++) printf "PARIS "; printf "\n\n" } }' >long.md
pandoc long.md -o long.epub --quiet --metadata title=Haul
pandoc "$fixtures/charts.md" -o charts.epub --quiet --toc
pandoc "$fixtures/voyage.md" -o voyage.epub --quiet --toc
pandoc "$fixtures/shores.md" -o shores.epub --quiet --toc --top-level-division=part --epub-chapter-level=2
/usr/bin/python3 "$fixtures/make_ebooklib.py" lantern.epub
if command -v dbtoepub >/dev/null; then
  dbtoepub "$fixtures/harbour.xml" -o harbour.epub >/dev/null 2>&1
fi
for layout in old new plain; do
  /usr/bin/python3 "$fixtures/make_gutenberg.py" "$layout" "pg-$layout.epub"
done
for kind in tern no-container no-package missing-item no-pages checksum damaged drm fonts bomb overlap spread verbose stray; do
  /usr/bin/python3 "$fixtures/make_epub.py" "$kind" "$kind.epub" cover.jpg
done
touch ready
