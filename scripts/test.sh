#!/usr/bin/env bash
# Installs what the tests need (when missing), builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
#
#   scripts/test.sh [--release] [CMake options...]
#
# --release builds instead in Release without sanitizers and with warnings as errors (in
# build-release), where the tests that cannot run under AddressSanitizer run too. Further
# arguments go to the CMake configure step, e.g. -DVARNIX_REQUIRE_CORPUS=ON to fail rather
# than skip the tests that need the shared corpus, or -DVARNIX_CORPUS_DIR=<folder>.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-test
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNIX_SANITIZE=ON)
if [ "${1:-}" = "--release" ]; then
  shift
  build=build-release
  config=(-DCMAKE_BUILD_TYPE=Release -DVARNIX_SANITIZE=OFF -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror)
fi

. scripts/install_packages.sh
install_packages g++ cmake make pkg-config googletest libgtest-dev libzint-dev libzxing-dev dmtx-utils imagemagick

jobs=$(nproc)
cmake -S . -B "$build" "${config[@]}" -DVARNIX_TESTS=ON -DVARNIX_REQUIRE_CORPUS=OFF "$@"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
