#!/usr/bin/env bash
# Builds the clang fuzzing variant and runs every fuzz target for the given number of
# seconds (default 60), as many at once as there are cores (FUZZ_JOBS), so that each has a
# core of its own and the rate it prints is one worker's; fails on any finding. With
# FUZZ_BUDGET=seconds instead, the runs together take about that long: each target gets its
# share of the budget, a minute at most. Each target keeps its working
# corpus in build-fuzz/corpus/TARGET between runs and starts from fuzz/corpus/TARGET; a
# finding lands in build-fuzz/findings/. The edges each corpus reaches in the libraries are
# measured afterwards on a build without sanitizers or optimisation (build-fuzz-edges/), whose
# edges follow the source.
# usage: fuzz.sh [seconds]   (or FUZZ_SECONDS=seconds, or FUZZ_BUDGET=seconds)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh fuzz || exit 1
targets=(capsule installed_flash acpi_tables items profile_reader)
jobs=${FUZZ_JOBS:-$(nproc)}
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
seconds=${1:-${FUZZ_SECONDS:-60}}
if [ $# -eq 0 ] && [ -z "${FUZZ_SECONDS:-}" ] && [ -n "${FUZZ_BUDGET:-}" ]; then
  seconds=$((FUZZ_BUDGET / rounds))
  [ $seconds -le 60 ] || seconds=60
fi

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
}
report() {  # target exit-status
  local t=$1 rc=$2 log=build-fuzz/fuzz-$1.log speed
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$t: exit $rc, ${speed:-?} inputs/s, $(grep -c . <(ls "build-fuzz/corpus/$t")) corpus inputs"
  [ $rc -eq 0 ] || { tail -40 "$log"; return 1; }
}

echo "=== fuzz runs: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
failed=()
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for t in "${batch[@]}"; do
    run "$t" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    wait "${pids[$i]}"
    report "${batch[$i]}" $? || failed+=("${batch[$i]}")
  done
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
