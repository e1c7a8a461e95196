#!/usr/bin/env bash
# Configures and builds one variant: native (build/), 32-bit (build32/: what a 32-bit host
# loads and its tests, without the tools), ASan and UBSan
# (build-asan/) or ThreadSanitizer (build-tsan/); all its targets, or only those named.
# usage: build.sh native|32|asan|tsan [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-native}" in
  native) dir=build; args=() ;;
  32) dir=build32; args=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake) ;;
  asan) dir=build-asan; args=(-DBOARD_SANITIZE=ON) ;;
  tsan) dir=build-tsan; args=(-DBOARD_TSAN=ON) ;;
  *) echo "unknown variant $1" >&2; exit 2 ;;
esac
shift $(($# > 0 ? 1 : 0))
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
