#!/usr/bin/env bash
# A word's path is a chain of stages, each handing its output to the next
# and never calling back:
#   source (text) -> read loop (driver) -> voice (voice) -> keyer (morse)
#   -> band (band) -> encoder (output)
# synth keeps what several stages share (tones, buffers, random numbers,
# speech), base the common helpers. The folders are layers that include one
# way only:
#   driver -> text -> voice -> morse -> band -> synth -> output -> base
# A file of the library may include its own folder and any folder to its
# right, never one to its left. (A unit test may drive a lower layer through
# a higher one.)
# Fails with every include that runs upward.
set -u
cd "${1:-$(dirname "$0")/..}"
layers=(driver text voice morse band synth output base)
rank() { local i; for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }

bad=0
for dir in "${layers[@]}"; do
  own=$(rank "$dir")
  while IFS=: read -r file _ target; do
    to=$(rank "${target%%/*}")
    if [ "$to" -ge 0 ] && [ "$to" -lt "$own" ]; then
      echo "upward include: $file includes $target"
      bad=1
    fi
  done < <(grep -HnoE '#include "[a-z]+/[^"]+"' "$dir"/*.h "$dir"/*.cpp 2>/dev/null | grep -v '_test\.cpp:' |
           sed -E 's/#include "([^"]+)"/\1/')
done
# The read loop and the in-text commands hand words and the voice switch on
# through the chain (morse/keyer.h): they never ask whether the voice is on.
while IFS=: read -r file _ target; do
  echo "the read loop calls the voice: $file includes $target"
  bad=1
done < <(grep -HnoE '#include "voice/[^"]+"' driver/readloop.h driver/readloop.cpp driver/command.h driver/command.cpp |
         sed -E 's/#include "([^"]+)"/\1/')
[ "$bad" -eq 0 ] && echo "layers run one way: ${layers[*]}"
exit "$bad"
