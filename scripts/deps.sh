#!/usr/bin/env bash
# Installs the Debian packages ditsmith needs, when any is missing; runs
# apt-get as root, through sudo otherwise.
#
#   scripts/deps.sh build   what building and converting need (libmp3lame,
#                           TagLib for MP3 chapter marks, libvorbis and libogg
#                           for Ogg Vorbis output, FFmpeg's libavformat,
#                           libavcodec and libavutil for M4B output, libzip
#                           and libxml2 to read EPUB books, libespeak-ng and
#                           libsoxr for the voice)
#   scripts/deps.sh test    that, and what the tests need: GoogleTest,
#                           libmpg123 to decode the output, ffmpeg to play it,
#                           mutagen, id3v2, MediaInfo, ExifTool and eyeD3 to
#                           read its tags, ogginfo to check its Ogg pages,
#                           mandoc and man
#                           for the manual page, multimon-ng to read a second
#                           station's Morse, pocketsphinx and its English
#                           model to hear the voice, dpkg-dev to make the
#                           Debian package and lintian to check it, pandoc,
#                           python3-ebooklib and dbtoepub (DocBook) to make
#                           books
set -euo pipefail

build=(cmake g++ make pkg-config libmp3lame-dev libtag1-dev libvorbis-dev libogg-dev libavformat-dev libavcodec-dev
       libavutil-dev libzip-dev libxml2-dev libespeak-ng-dev libsoxr-dev)
test=(googletest libgtest-dev libmpg123-dev ffmpeg python3 python3-mutagen id3v2 mandoc man-db multimon-ng
      pocketsphinx pocketsphinx-en-us dpkg-dev lintian pandoc python3-ebooklib dbtoepub mediainfo
      libimage-exiftool-perl eyed3 vorbis-tools)

case ${1:-} in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: scripts/deps.sh build|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
