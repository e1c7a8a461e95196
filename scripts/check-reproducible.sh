#!/usr/bin/env bash
# Builds each library and DLL twice, from two clean build directories at different paths,
# and fails unless the two copies are identical byte for byte (no time stamp, no build
# path in the output). Only the library targets are built, so it stays cheap. A variant
# whose compiler is not installed is skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

check() {  # name toolchain-or-empty compiler targets...
  local name=$1 toolchain=$2 compiler=$3
  shift 3
  if ! command -v "$compiler" >/dev/null; then echo "SKIP $name: no $compiler"; return; fi
  local args=(-G Ninja -DBOARD_BENCHMARKS=OFF)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$toolchain")
  for dir in "$work/$name-a" "$work/$name-second-copy"; do
    if ! cmake -S . -B "$dir" "${args[@]}" >"$dir.log" 2>&1 ||
       ! cmake --build "$dir" --target "$@" >>"$dir.log" 2>&1; then
      cat "$dir.log"; echo "FAIL $name: build"; failed=1; return
    fi
  done
  for file in $(cd "$work/$name-a" && find lib bin -maxdepth 1 \( -name '*.so' -o -name '*.dll' \) 2>/dev/null); do
    if cmp -s "$work/$name-a/$file" "$work/$name-second-copy/$file"; then
      echo "PASS $name: $file identical"
    else
      echo "FAIL $name: $file differs between two clean builds"; failed=1
    fi
  done
}

check native "" c++ brellis tarnfeld
check i386 toolchain-i386.cmake c++ brellis
check win32 toolchain-mingw32.cmake i686-w64-mingw32-g++-posix brellis
check win64 toolchain-mingw64.cmake x86_64-w64-mingw32-g++-posix brellis tarnfeld
exit $failed
