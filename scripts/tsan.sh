#!/usr/bin/env bash
# Builds the concurrency test with ThreadSanitizer and runs it: separate decoders on
# several threads at once must give the records of the same calls made one after another,
# with no data race reported.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install_packages.sh
install_packages g++ cmake make pkg-config googletest libgtest-dev libzint-dev libzxing-dev

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNIX_TESTS=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "$(nproc)" -t test_threads
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./build-tsan/tests/test_threads
