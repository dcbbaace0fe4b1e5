#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds two small consumers against the
# installed copy: a C++ program through find_package(Varnix), a C program through pkg-config
# (and the C++ one once more through add_subdirectory of this checkout). Each decodes a bundled
# sample and checks its text.
#
#   scripts/check_install.sh [build folder]
#
# The build folder (default build-install, configured and built here when missing) is the one
# whose library is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-install}
jobs=$(nproc)

. scripts/install_packages.sh
install_packages g++ cmake make pkg-config

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "$jobs" -t Varnix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix"

echo "== installed files"
(cd "$prefix" && find . \( -type f -o -type l \) | sort)
libdir=$(dirname "$(find "$prefix" -name 'libVarnix.so' | head -n 1)")
for f in "$prefix/include/varnix.h" "$libdir/libVarnix.so" "$libdir/cmake/Varnix/VarnixConfig.cmake" \
         "$libdir/cmake/Varnix/VarnixConfigVersion.cmake" "$libdir/pkgconfig/varnix.pc"; do
  [ -e "$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done
# The development link points at the SONAME link, which points at the versioned file.
soname=$(readlink "$libdir/libVarnix.so")
[ "$soname" = "libVarnix.so.18" ] || { echo "libVarnix.so -> $soname, expected libVarnix.so.18" >&2; exit 1; }
[ -f "$libdir/$(readlink "$libdir/$soname")" ] || { echo "$soname does not lead to the library" >&2; exit 1; }
objdump -p "$libdir/libVarnix.so" | grep -q 'SONAME *libVarnix.so.18' || { echo "SONAME is not libVarnix.so.18" >&2; exit 1; }

echo "== C++ consumer through find_package(Varnix)"
cmake -S tests/consumers/cxx -B "$work/cxx" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$work/cxx" -j "$jobs" > /dev/null
"$work/cxx/consumer" samples/8.bmp "Varnix sample 8: low contrast"

echo "== C consumer through pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pc_libdir=$(pkg-config --variable=libdir varnix)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumers/c/consumer.c $(pkg-config --cflags --libs varnix) \
  -Wl,-rpath,"$pc_libdir" -o "$work/c-consumer"
"$work/c-consumer" samples/1.bmp "Varnix sample 1: dark on light"

echo "== C++ consumer through add_subdirectory"
cmake -S tests/consumers/cxx -B "$work/sub" -DVARNIX_SOURCE_DIR="$root" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$work/sub" -j "$jobs" > /dev/null
"$work/sub/consumer" samples/8.bmp "Varnix sample 8: low contrast"
