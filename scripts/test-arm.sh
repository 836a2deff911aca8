#!/usr/bin/env bash
# Cross-builds the library and its C++ tests for 32-bit ARM (armhf: ARMv7-A,
# hard float, NEON) and runs every C++ test under qemu-arm. Installs the cross
# toolchain, the emulator and the armhf libraries first if they are missing.
# Usage: scripts/test-arm.sh [extra ctest arguments, e.g. -R Lifecycle]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# host: CMake, pkg-config, nlohmann/json and the PFFFT sources (npm).
scripts/install-deps.sh host arm

build_dir="build-armhf"
jobs="${JOBS:-$(nproc)}"

# The toolchain file only takes effect when the cache is made; a cache from a
# build without it would quietly build for the build machine.
if [ -f "$build_dir/CMakeCache.txt" ] &&
   ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*toolchain-armhf.cmake$' "$build_dir/CMakeCache.txt"; then
  rm -rf "$build_dir"
fi
cmake -S . -B "$build_dir" --no-warn-unused-cli \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-armhf.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$jobs"

# Emulated float code runs some 40 to 70 times slower than native code; a
# test that takes longer than this is a test to shorten, not to wait for.
(cd "$build_dir" && ctest --output-on-failure -j"$jobs" --timeout 600 "$@")
