#!/usr/bin/env bash
# Builds ditsmith with warnings as errors and runs every test, then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer, and once more
# with ThreadSanitizer, and runs every test under each. The trees are
# configured for /usr, as the Debian package is (tests/package_test.sh makes
# it from the tree), while nothing is installed there.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDITSMITH_WERROR=ON -DDITSMITH_TESTS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build -j2
(cd build && ctest -j2 --output-on-failure)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDITSMITH_WERROR=ON -DDITSMITH_SANITIZE=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-sanitize -j2
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j2 --output-on-failure)

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDITSMITH_WERROR=ON -DDITSMITH_TSAN=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-tsan -j2
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -j2 --output-on-failure)

# Each fuzz target briefly, under the same sanitizers (built with clang).
scripts/fuzz.sh 20
