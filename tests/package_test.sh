#!/usr/bin/env bash
# Makes the Debian package from a build (cpack) and checks it: the files it
# installs (binary, manual page, examples, bash completion), its dependencies
# (from the shared libraries: libmp3lame, and libvorbis with Ogg Vorbis),
# and that the binary unpacked from it runs and converts. Arguments: the build directory, the install prefix it was
# configured with, and YES or NO for Ogg Vorbis and for M4B (its module in
# the package, its libraries among the dependencies, and -M converting).
set -euo pipefail
build=$(realpath "$1")
prefix=$2
ogg=$3
m4b=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/ditsmith_*.deb)
[ -f "${debs[0]}" ] || fail "no ditsmith_*.deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = ditsmith ] || fail "package name"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in bin/ditsmith share/man/man1/ditsmith.1 share/doc/ditsmith/examples/ditsmith.conf \
  share/doc/ditsmith/examples/first-steps.txt share/doc/ditsmith/examples/mappings/latin1.map \
  share/bash-completion/completions/ditsmith; do
  grep -qx "\.$prefix/$f" <<<"$contents" || fail "no $prefix/$f in the package"
done

depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libmp3lame0" <<<"$depends" || fail "Depends has no libmp3lame0: $depends"
grep -q "libc6" <<<"$depends" || fail "Depends has no libc6: $depends"
if [ "$ogg" = YES ]; then
  grep -q "libvorbisenc2" <<<"$depends" || fail "Depends has no libvorbisenc2: $depends"
fi
if [ "$m4b" = YES ]; then
  grep -q "/ditsmith/ditsmith-m4b.so$" <<<"$contents" || fail "no M4B module in the package"
  grep -q "libavformat" <<<"$depends" || fail "Depends has no libavformat: $depends"
fi

# The unpacked tree runs: its version, and a conversion whose file decodes
# to the right length (PARIS at 25 wpm: 2.4 s, with 0.1 s of silence).
dpkg-deb -x "$deb" "$work/root"
bin="$work/root$prefix/bin/ditsmith"
"$bin" --version | grep -q "^libmp3lame " || fail "--version names no libmp3lame"
(cd "$work" && printf 'PARIS ' | "$bin" -j 1 >/dev/null) || fail "the unpacked binary does not convert"
[ -s "$work/Chapter0000.mp3" ] || fail "no Chapter0000.mp3"
if command -v ffprobe >/dev/null; then
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/Chapter0000.mp3")
  awk -v d="$duration" 'BEGIN { exit !(d > 2.3 && d < 2.7) }' || fail "the file lasts $duration s"
fi
if [ "$m4b" = YES ]; then
  (cd "$work" && printf 'PARIS ' | "$bin" -M >/dev/null) || fail "the unpacked binary does not convert with -M"
  [ -s "$work/Chapter.m4b" ] || fail "no Chapter.m4b"
fi
echo "package test: passed ($(basename "$deb"))"
