#!/usr/bin/env bash
# Installs what the tests need (when missing), builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install_packages.sh
install_packages g++ cmake make pkg-config googletest libgtest-dev libzint-dev libzxing-dev dmtx-utils imagemagick

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNIX_TESTS=ON -DVARNIX_SANITIZE=ON
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-test --output-on-failure -j "$jobs"
