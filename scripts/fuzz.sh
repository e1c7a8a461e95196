#!/usr/bin/env bash
# Builds the clang fuzzing variant and runs every fuzz target in turn, each alone for the
# given number of seconds (default 60), so that each has a core of its own and the rate
# it prints is one worker's; fails on any finding. Each target keeps its working
# corpus in build-fuzz/corpus/TARGET between runs and starts from fuzz/corpus/TARGET; a
# finding lands in build-fuzz/findings/. The edges each corpus reaches in the libraries are
# measured afterwards on a build without sanitizers or optimisation (build-fuzz-edges/), whose
# edges follow the source.
# usage: fuzz.sh [seconds]   (or FUZZ_SECONDS=seconds)
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
bash scripts/install-deps.sh fuzz || exit 1
targets=(capsule installed_flash acpi_tables items profile_reader)

configure() {  # directory, build type, extra cmake arguments
  local dir=$1 type=$2; shift 2
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DBOARD_FUZZ=ON -DCMAKE_BUILD_TYPE="$type" \
    "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$(nproc)"
}
echo "=== fuzz build (build-fuzz, build-fuzz-edges)"
configure build-fuzz RelWithDebInfo || exit 1
configure build-fuzz-edges Debug -DBOARD_FUZZ_SANITIZE=OFF || exit 1
mkdir -p build-fuzz/findings

run() {  # target
  local t=$1 log=build-fuzz/fuzz-$1.log
  mkdir -p "build-fuzz/corpus/$t"
  build-fuzz/bin/fuzz_"$t" -max_total_time="$seconds" -max_len=256 -len_control=20 -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1
  local rc=$?
  local speed
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$t: exit $rc, ${speed:-?} inputs/s, $(grep -c . <(ls "build-fuzz/corpus/$t")) corpus inputs"
  [ $rc -eq 0 ] || { tail -40 "$log"; return 1; }
}

failed=()
for t in "${targets[@]}"; do
  run "$t" || failed+=("$t")
done

for t in "${targets[@]}"; do
  FUZZ_EDGES=1 build-fuzz-edges/bin/fuzz_"$t" -runs=0 "build-fuzz/corpus/$t" "fuzz/corpus/$t" 2>&1 |
    sed -n "s/^lib/$t: lib/p"
done

if ls build-fuzz/findings/* >/dev/null 2>&1; then
  echo "findings:"; ls build-fuzz/findings/
  [ ${#failed[@]} -gt 0 ] || failed+=("findings left in build-fuzz/findings")
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "FUZZ FAILED: ${failed[*]}"
  exit 1
fi
echo "fuzz targets: no findings"
