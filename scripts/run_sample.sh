#!/usr/bin/env bash
# Installs what the build needs (when missing), builds the library and the sample program, and
# runs Brindle on the bundled samples. Brindle waits for Enter at its end: the script answers it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/install_packages.sh
install_packages g++ cmake make
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$(nproc)" --target Brindle
./build-release/Brindle <<< ""
echo
