#!/usr/bin/env bash
# Installs the Debian packages ditsmith needs to build and test (the tests
# also play the output with ffmpeg, read its tags with mutagen and check the
# manual page with mandoc and man), when any is
# missing. Runs apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(cmake g++ make pkg-config libmp3lame-dev libmpg123-dev googletest libgtest-dev
          ffmpeg python3 python3-mutagen mandoc man-db)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
