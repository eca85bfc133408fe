#!/usr/bin/env bash
# Makes the Debian package from a build (cpack) and checks it as Debian and
# a user would: its control fields (version, maintainer, dependencies from
# the shared libraries: libmp3lame, libvorbis with Ogg Vorbis, libav* with
# M4B, libzip and libxml2 with EPUB, libespeak-ng and libsoxr with the
# voice), the files it installs under /usr (binary and modules stripped,
# compressed manual page, copyright, changelog, examples, bash completion),
# lintian (when installed) with no error or warning but those overridden,
# and then installs it with dpkg into a scratch root and converts with the
# installed binary, the M4B, the book and the voice through the installed
# modules.
#
# Arguments: the build directory, the install prefix it was configured with,
# YES or NO for Ogg Vorbis and for M4B, the project's version, and YES or NO
# for EPUB and for the voice. A tree
# configured for another prefix than /usr must refuse to make the package;
# the package is then made from a tree for /usr beside it (package-usr in
# the build directory, built once and kept).
set -euo pipefail
build=$(realpath "$1")
prefix=$2
ogg=$3
m4b=$4
version=$5
epub=${6:-NO}
voice=${7:-NO}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

if [ "$prefix" != /usr ]; then
  if (cd "$build" && cpack -G DEB -B "$work/refused" >"$work/cpack.log" 2>&1); then
    fail "cpack made a package of a tree configured for $prefix"
  fi
  grep -q "configure it with -DCMAKE_INSTALL_PREFIX=/usr" "$work/cpack.log" ||
    { cat "$work/cpack.log" >&2; fail "cpack refused a tree for $prefix without saying how to configure it"; }
  usr="$build/package-usr"
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  cmake -S "$(dirname "$0")/.." -B "$usr" -DCMAKE_BUILD_TYPE="${type:-Release}" -DCMAKE_INSTALL_PREFIX=/usr \
    -DDITSMITH_TESTS=OFF -DDITSMITH_OGG="$ogg" -DDITSMITH_M4B="$m4b" -DDITSMITH_EPUB="$epub" \
    -DDITSMITH_VOICE="$voice" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring $usr failed"; }
  cmake --build "$usr" --target ditsmith -j2 >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log" >&2; fail "building $usr failed"; }
  build=$usr
fi

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/out/ditsmith_${version}-1_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ditsmith ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version $(field Version), not $version-1"
[ "$(field Section)" = sound ] || fail "Section $(field Section)"
maintainer=$(field Maintainer)
grep -Eq '^[^<]+ <[^@ ]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' <<<"$maintainer" && ! grep -q localhost <<<"$maintainer" ||
  fail "Maintainer is no mail address of the project: $maintainer"
description=$(field Description)
summary=$(head -1 <<<"$description")
[ ${#summary} -le 60 ] || fail "the description's first line is ${#summary} characters long"
for word in EPUB M4B MP3 Ogg noise voice conditions; do
  grep -q "$word" <<<"$description" || fail "the description does not mention $word"
done

depends=$(field Depends)
for lib in libmp3lame0 libc6 libtag1v5; do
  grep -q "$lib" <<<"$depends" || fail "Depends has no $lib: $depends"
done
if [ "$ogg" = YES ]; then
  grep -q "libvorbisenc2" <<<"$depends" || fail "Depends has no libvorbisenc2: $depends"
fi
if [ "$m4b" = YES ]; then
  grep -q "libavformat" <<<"$depends" || fail "Depends has no libavformat: $depends"
fi
if [ "$epub" = YES ]; then
  for lib in libzip libxml2; do grep -q "$lib" <<<"$depends" || fail "Depends has no $lib: $depends"; done
fi
if [ "$voice" = YES ]; then
  for lib in libespeak-ng libsoxr; do grep -q "$lib" <<<"$depends" || fail "Depends has no $lib: $depends"; done
fi

# Every file under /usr, where Debian's tools look for it.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
outside=$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for f in bin/ditsmith share/man/man1/ditsmith.1.gz share/doc/ditsmith/copyright share/doc/ditsmith/changelog.Debian.gz \
  share/doc/ditsmith/examples/ditsmith.conf share/doc/ditsmith/examples/first-steps.txt \
  share/doc/ditsmith/examples/mappings/latin1.map share/doc/ditsmith/examples/mappings/utf8.map \
  share/bash-completion/completions/ditsmith share/lintian/overrides/ditsmith; do
  grep -qx "\./usr/$f" <<<"$contents" || fail "no /usr/$f in the package"
done
# The modules, each in /usr/lib/ditsmith or the multiarch folder when built.
packaged() { grep -E "^\./usr/lib/([a-z0-9_]+-linux-gnu[a-z0-9_]*/)?ditsmith/$1\$" <<<"$contents" || true; }
module=$(packaged 'ditsmith-m4b\.so')
epub_module=$(packaged 'ditsmith-epub\.so')
voice_module=$(packaged 'ditsmith-voice\.so')
for m in "$m4b M4B $module" "$epub EPUB $epub_module" "$voice voice $voice_module"; do
  read -r built what path <<<"$m"
  if [ "$built" = YES ]; then
    [ -n "${path:-}" ] || fail "no $what module in /usr/lib/ditsmith or the multiarch folder"
  else
    [ -z "${path:-}" ] || fail "a $what module in a package built without it"
  fi
done

# lintian, when it is there: nothing but information, and every override
# still needed.
if command -v lintian >/dev/null; then
  lintian --info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
  ! grep -E 'unused-override|mismatched-override' "$work/lintian.log" >&2 || fail "lintian overrides that match nothing"
else
  echo "package test: lintian is not installed (scripts/deps.sh test installs it)" >&2
fi

# Installed by dpkg into a scratch root, its files as the package lists them.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
force=(--force-depends)
[ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
dpkg --root="$root" "${force[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[ "$(dpkg --root="$root" -s ditsmith | sed -n 's/^Status: //p')" = "install ok installed" ] || fail "dpkg shows it not installed"
dpkg --root="$root" -V ditsmith || fail "the installed files differ from the package's checksums"

bin=$root/usr/bin/ditsmith
for elf in "$bin" ${module:+"$root/${module#./}"} ${epub_module:+"$root/${epub_module#./}"} \
  ${voice_module:+"$root/${voice_module#./}"}; do
  readelf -S "$elf" | grep -q '\.symtab' && fail "$elf is not stripped"
done

"$bin" --version >"$work/version.txt" || fail "--version exits with $?"
[ "$(head -1 "$work/version.txt")" = "ditsmith $version" ] || fail "--version says $(head -1 "$work/version.txt")"
grep -q "^libmp3lame " "$work/version.txt" || fail "--version names no libmp3lame"
"$bin" -h | grep -q " DESTDIR=/usr$" || fail "-h does not name /usr"
page=$root/usr/share/man/man1/ditsmith.1.gz
MANWIDTH=80 man -l "$page" 2>/dev/null | tail -1 | grep -q "ditsmith $version" || fail "the manual page does not show version $version"
zcat "$root/usr/share/doc/ditsmith/changelog.Debian.gz" | head -1 | grep -q "^ditsmith ($version-1) " ||
  fail "the changelog's latest entry is not $version-1"

# A conversion: PARIS at 25 wpm lasts 2.4 s, with 0.1 s of silence.
(cd "$work" && printf 'PARIS ' | "$bin" -j 1 >/dev/null) || fail "the installed binary does not convert"
[ -s "$work/Chapter0000.mp3" ] || fail "no Chapter0000.mp3"
if command -v ffprobe >/dev/null; then
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/Chapter0000.mp3")
  awk -v d="$duration" 'BEGIN { exit !(d > 2.3 && d < 2.7) }' || fail "the file lasts $duration s"
fi
# The dynamic loader names each file it loads: a module must be the
# installed one.
loaded_installed() {  # the module's path in the package, the log of the run
  local loaded
  loaded=$(grep -o "file=[^ ]*$(basename "$1")" "$2" | head -1)
  [ "$(realpath -m "${loaded#file=}")" = "$(realpath "$root/${1#./}")" ] ||
    fail "loaded ${loaded:-no module}, not the installed $root/${1#./}"
}
if [ "$m4b" = YES ]; then
  (cd "$work" && printf 'PARIS ' | LD_DEBUG=files "$bin" -M -o book >/dev/null 2>"$work/loaded.txt") ||
    { tail -20 "$work/loaded.txt" >&2; fail "the installed binary does not convert with -M"; }
  loaded_installed "$module" "$work/loaded.txt"
  [ -s "$work/book.m4b" ] || fail "no book.m4b"
  if command -v ffprobe >/dev/null; then
    probe=$(ffprobe -v error -show_entries format=duration:stream=codec_name -of default=nw=1 "$work/book.m4b")
    grep -qx "codec_name=aac" <<<"$probe" || fail "book.m4b holds no AAC: $probe"
    duration=$(sed -n 's/^duration=//p' <<<"$probe")
    awk -v d="$duration" 'BEGIN { exit !(d > 2.3 && d < 2.7) }' || fail "book.m4b lasts $duration s"
  fi
fi
if [ "$voice" = YES ]; then
  (cd "$work" && printf 'PARIS ' | LD_DEBUG=files "$bin" -V after -o spoken >/dev/null 2>"$work/loaded.txt") ||
    { tail -20 "$work/loaded.txt" >&2; fail "the installed binary does not speak"; }
  loaded_installed "$voice_module" "$work/loaded.txt"
  [ -s "$work/spoken0000.mp3" ] || fail "no spoken0000.mp3"
  grep -q "^libespeak-ng " "$work/version.txt" || fail "--version names no libespeak-ng"
fi
if [ "$epub" = YES ] && command -v pandoc >/dev/null; then
  (cd "$work" && printf '# Arrival\n\nThe keeper came.\n' >book.md && pandoc book.md -o novel.epub --quiet &&
    LD_DEBUG=files "$bin" -X novel.epub >listing.txt 2>"$work/loaded.txt") ||
    { tail -20 "$work/loaded.txt" >&2; fail "the installed binary reads no book"; }
  loaded_installed "$epub_module" "$work/loaded.txt"
  grep -q "Arrival" "$work/listing.txt" || fail "the book's chapter is not listed"
  grep -q "^libzip " "$work/version.txt" || fail "--version names no libzip"
fi
echo "package test: passed ($(basename "$deb"))"
