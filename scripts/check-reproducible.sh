#!/usr/bin/env bash
# Builds each library and DLL twice, from two clean build directories at different paths,
# and fails unless the two copies are identical byte for byte (no time stamp, no build
# path in the output). Only the library targets are built, so it stays cheap: a DLL links
# import libraries made from its contract, not the simulated board's DLLs. A variant
# whose compiler is not installed is skipped. With --reuse, a variant's own build directory
# (build/, build32/, build-win32/, build-win64/), where the test command has just built it,
# is the first of the two copies, and only the second is built here.
# usage: check-reproducible.sh [--reuse]
set -uo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
reuse=0
[ "${1:-}" = --reuse ] && reuse=1

check() {  # name own-build-directory toolchain-or-empty compiler targets...
  local name=$1 own=$2 toolchain=$3 compiler=$4 first
  shift 4
  if ! command -v "$compiler" >/dev/null; then echo "SKIP $name: no $compiler"; return; fi
  local args=(-G Ninja -DBOARD_BENCHMARKS=OFF)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain")
  first=$work/$name-a
  # Only a build configured as this one is (a build type adds its own flags).
  if [ $reuse = 1 ] && [ -f "$own/build.ninja" ] &&
     grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$own/CMakeCache.txt"; then
    first=$PWD/$own
  fi
  for dir in "$first" "$work/$name-second-copy"; do
    if { [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" "${args[@]}" >"$work/$name.log" 2>&1; } &&
       cmake --build "$dir" --target "$@" >>"$work/$name.log" 2>&1; then continue; fi
    cat "$work/$name.log"; echo "FAIL $name: build in $dir"; failed=1; return
  done
  # The files the second copy built: the named targets and what they link.
  for file in $(cd "$work/$name-second-copy" && find lib bin -maxdepth 1 \( -name '*.so' -o -name '*.dll' \) 2>/dev/null); do
    if cmp -s "$first/$file" "$work/$name-second-copy/$file"; then
      echo "PASS $name: $file identical"
    else
      echo "FAIL $name: $file differs between two clean builds"; failed=1
    fi
  done
}

check native build "" c++ brellis tarnfeld
check i386 build32 toolchain-i386.cmake c++ brellis
check win32 build-win32 toolchain-mingw32.cmake i686-w64-mingw32-g++-posix brellis
check win64 build-win64 toolchain-mingw64.cmake x86_64-w64-mingw32-g++-posix brellis tarnfeld
exit $failed
