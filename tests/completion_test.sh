#!/usr/bin/env bash
# The bash completion: options short and long (every one the help lists),
# the fixed values of -T, -S, -s, -b, -q, -N and -D in both forms of a long
# option, file names where a file is named, nothing where the value is the
# user's own. Arguments: the source directory and the binary.
set -euo pipefail
src=$(realpath "$1")
binary=$(realpath "$2")
fail() { echo "completion test: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$src/completion/ditsmith"
complete -p ditsmith | grep -q -- "-F _ditsmith" || fail "not registered for ditsmith"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch book.txt book-utf8.txt other.conf

# Completes the command line given as words (the last one being completed,
# possibly empty) and prints the candidates sorted, one line.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _ditsmith
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

check() {
  local want=$1
  shift
  local got
  got=$(candidates "$@")
  [ "$got" = "$want" ] || fail "ditsmith ${*:2}: got '$got', want '$want'"
}

check "SAWTOOTH SINE SQUARE" ditsmith -T S
check "SQUARE" ditsmith --waveform SQ
check "SAWTOOTH" ditsmith --waveform = SA
check "0 1 2 SAWTOOTH SINE SQUARE" ditsmith --waveform =
check "SQUARE" ditsmith --waveform=SQ
check "ISO UTF" ditsmith -u -S ""
check "44100 48000" ditsmith -s 4
check "32 320" ditsmith --bitrate 32
check "-1 -10" ditsmith -N -1
check "--threads" ditsmith --thr
check "--no-cover --no-output --no-paragraph-sign --no-qrq-reset" ditsmith --no-
check "0 1 2 3" ditsmith --toc-depth ""
check "calls contest" ditsmith --drill c
check "groups groups=" ditsmith --drill=gr
check "" ditsmith --koch ""
check "other.conf" ditsmith -E o
check "book-utf8.txt book.txt" ditsmith -w 30 bo
check "" ditsmith -w ""
check "" ditsmith --title ""

# Every option the help lists, letter and long name, is offered.
offered=" $(candidates ditsmith -) "
listed=$("$binary" --help | sed -n '/^long options/,/^$/p' | tail -n +2 | tr ' ' '\n' | grep -- '^-' || true)
# The lessons' options, each at the start of its line.
listed+=" "$("$binary" --help | sed -n '/^lessons/,/^$/p' | tail -n +2 | awk '$1 ~ /^--/ {print $1}')
[ -n "$listed" ] || fail "no long options in the help"
[[ $listed == *--drill* ]] || fail "no lessons in the help"
for option in $listed; do
  [[ $offered == *" $option "* ]] || fail "the help lists $option, the completion does not offer it"
done
echo "completion test: passed"
