#!/usr/bin/env bash
# Configures and builds one variant: native (build/), 32-bit (build32/: what a 32-bit host
# loads and its tests, without the tools), ASan and UBSan
# (build-asan/) or ThreadSanitizer (build-tsan/); all its targets, or only those named.
# The native and 32-bit variants, which ship, are built with GCC; the sanitizer variants with
# clang, which compiles them in about half GCC's time.
# usage: build.sh native|32|asan|tsan [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
compiler=
case "${1:-native}" in
  native) dir=build; args=() ;;
  32) dir=build32; args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake) ;;
  asan) dir=build-asan; args=(-DBOARD_SANITIZE=ON "${clang[@]}"); compiler=Clang ;;
  tsan) dir=build-tsan; args=(-DBOARD_TSAN=ON "${clang[@]}"); compiler=Clang ;;
  *) echo "unknown variant $1" >&2; exit 2 ;;
esac
shift $(($# > 0 ? 1 : 0))
# A sanitizer directory configured with GCC (by an older checkout) starts afresh: CMake would
# drop the variant's options with the cache it has to discard for the new compiler.
if [ -n "$compiler" ] && [ -f "$dir/CMakeCache.txt" ] &&
   ! grep -qs "set(CMAKE_CXX_COMPILER_ID \"$compiler\")" "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  rm -rf "$dir"
fi
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
