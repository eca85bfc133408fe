#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: the
# binary, the manual page (clean under mandoc's lint, shown by man -l), the
# example files, the bash completion and the modules: the M4B encoder,
# the EPUB reader and the voice (the installed binary converts, reads a
# book and speaks with them, and --version names the libraries of each as
# the program in the build tree does); and that the help text names the
# prefix chosen at build time and whether the build has Ogg Vorbis, M4B,
# EPUB and the voice; and that the binary and the manual page show the
# project's version. Arguments: the build directory, that prefix, YES or NO
# for Ogg Vorbis, for M4B, for EPUB and for the voice, and the version.
set -euo pipefail
build=$1
configured_prefix=$2
ogg=$3
m4b=$4
epub=$5
voice=$6
version=$7
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/ditsmith" ] || fail "no bin/ditsmith"
page="$prefix/share/man/man1/ditsmith.1"
[ -f "$page" ] || fail "no share/man/man1/ditsmith.1"
for f in ditsmith.conf first-steps.txt mappings/latin1.map mappings/utf8.map; do
  [ -f "$prefix/share/doc/ditsmith/examples/$f" ] || fail "no share/doc/ditsmith/examples/$f"
done

completion="$prefix/share/bash-completion/completions/ditsmith"
[ -f "$completion" ] || fail "no share/bash-completion/completions/ditsmith"
bash -c "source '$completion' && complete -p ditsmith" >/dev/null 2>&1 || fail "the completion does not load"

lint=$(mandoc -Tlint -W warning "$page" 2>&1 || true)
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "Morse" || fail "man -l shows no page"
MANWIDTH=80 man -l "$page" 2>/dev/null | tail -1 | grep -q "^ditsmith $version " || fail "the manual page shows no version $version"
[ "$("$prefix/bin/ditsmith" --version | head -1)" = "ditsmith $version" ] || fail "--version does not say $version"

# The M4B encoder is a module of its own, loaded from where it is installed.
if [ "$m4b" = YES ]; then
  [ -n "$(find "$prefix" -name ditsmith-m4b.so)" ] || fail "no ditsmith-m4b.so"
  (cd "$prefix" && printf 'PARIS ' | "$prefix/bin/ditsmith" -M -o book >/dev/null) || fail "-M does not convert"
  [ -s "$prefix/book.m4b" ] || fail "-M made no book.m4b"
fi
if [ "$epub" = YES ]; then
  [ -n "$(find "$prefix" -name ditsmith-epub.so)" ] || fail "no ditsmith-epub.so"
  (cd "$prefix" && printf '# Arrival\n\nThe keeper came.\n' >book.md && pandoc book.md -o novel.epub --quiet \
    --metadata title=Keeper && "$prefix/bin/ditsmith" -X novel.epub >listing.txt) || fail "the installed binary reads no book"
  grep -q "Arrival" "$prefix/listing.txt" || fail "the book's chapter is not listed"
fi
if [ "$voice" = YES ]; then
  [ -n "$(find "$prefix" -name ditsmith-voice.so)" ] || fail "no ditsmith-voice.so"
  (cd "$prefix" && printf 'PARIS ' | "$prefix/bin/ditsmith" -V after -o spoken >/dev/null) || fail "-V does not convert"
  [ -s "$prefix/spoken0000.mp3" ] || fail "-V made no spoken0000.mp3"
fi
[ "$("$prefix/bin/ditsmith" --version)" = "$("$build/ditsmith" --version)" ] ||
  fail "--version names other libraries than the build tree's program"

help=$("$prefix/bin/ditsmith" -h) || fail "-h exits with $?"
grep -qx "Compile options: USE_LAME=YES USE_OGG=$ogg USE_M4B=$m4b USE_EPUB=$epub USE_VOICE=$voice DESTDIR=$configured_prefix" <<<"$help" ||
  fail "help text does not say USE_OGG=$ogg USE_M4B=$m4b USE_EPUB=$epub USE_VOICE=$voice and name $configured_prefix"
echo "install test: passed"
