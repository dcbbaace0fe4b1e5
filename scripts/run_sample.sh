#!/usr/bin/env bash
# Builds the library and the sample program, and runs Brindle on the bundled samples.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(nproc)" --target Brindle
./build-release/Brindle
