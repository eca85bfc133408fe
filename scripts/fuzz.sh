#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan, and
# runs each for the given number of seconds (default 30) on a scratch copy
# of its seed corpus in fuzz/corpus, which stays as it is, with its
# dictionary fuzz/<target>.dict where there is one. Exits non-zero when a
# target finds a crash, a leak, a timeout (a run of more than 10 s) or an
# out-of-memory input (more than 2 GiB resident, or one allocation of
# more); the inputs are kept in the build directory's fuzz-findings
# folder.
#
#   scripts/fuzz.sh [seconds]        DITSMITH_FUZZ_BUILD=dir picks the build directory
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-30}
case $seconds in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2 ;;
esac
build=$(realpath -m "${DITSMITH_FUZZ_BUILD:-build-fuzz}")
targets=(readloop config mapping cmdline epub)

# What the fuzz build needs; the test packages of scripts/deps.sh are not.
packages=(cmake make pkg-config libmp3lame-dev libzip-dev libxml2-dev libespeak-ng-dev libsoxr-dev clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDITSMITH_FUZZ=ON -DDITSMITH_TESTS=OFF \
  -DDITSMITH_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
# A small quarantine keeps the memory the runs touch warm; use-after-free
# within a run is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$findings/$t"
  cp "$root/fuzz/corpus/$t/"* "$work/$t/corpus/"
  echo "== ${t}_fuzz for ${seconds}s"
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  # The target's own messages on standard error are dropped
  # (-close_fd_mask=2); libFuzzer's and the sanitizers' reports stay.
  if (cd "$work/$t" && "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 "${dict[@]}" -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$findings/$t/" corpus \
        </dev/null >"$work/$t/log" 2>&1); then
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$t/log" || true
  else
    tail -n 80 "$work/$t/log"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzzing found nothing"
