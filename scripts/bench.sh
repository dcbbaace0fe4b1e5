#!/usr/bin/env bash
# Installs what the benchmarks need (when missing), builds them optimised, and runs the
# read-rate and speed comparison against zxing-cpp and libdmtx; arguments go to read_rate
# (read_rate --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/install_packages.sh
install_packages g++ cmake make pkg-config libbenchmark-dev libzint-dev libzxing-dev libdmtx-dev imagemagick
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVARNIX_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target read_rate bench_decode
./build-bench/bench/read_rate "$@"
