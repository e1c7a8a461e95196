#!/usr/bin/env bash
# Builds everything and runs every test: native, 32-bit and sanitizer variants on the
# simulated board, then the Windows DLLs under Wine, then a minute of each fuzz target.
# Installs what is missing first.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=$(nproc)
failed=()
echo "=== layer includes"
bash scripts/check-layers.sh || failed+=("layers")
for variant in native 32 asan tsan; do
  case $variant in
    native) dir=build ;; 32) dir=build32 ;; asan) dir=build-asan ;; tsan) dir=build-tsan ;;
  esac
  echo "=== $variant build ($dir)"
  if ! bash scripts/build.sh "$variant"; then failed+=("$variant build"); continue; fi
  echo "=== $variant tests"
  (cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 600) || failed+=("$variant tests")
  if [ $variant = native ]; then
    echo "=== install and out-of-tree examples"
    bash scripts/check-install.sh "$dir" || failed+=("install")
  fi
done
if [ -f scripts/windows-test.sh ]; then
  echo "=== Windows DLLs under Wine"
  bash scripts/windows-test.sh || failed+=("windows")
fi
echo "=== reproducible builds"
bash scripts/check-reproducible.sh || failed+=("reproducible")
echo "=== fuzz targets"
bash scripts/fuzz.sh || failed+=("fuzz")
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all variants passed"
