#!/usr/bin/env bash
# Installs the Debian packages ditsmith needs to build and test, when any is
# missing. Runs apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(cmake g++ make pkg-config libmp3lame-dev libmpg123-dev googletest libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
