#!/usr/bin/env bash
# Builds the clang fuzzing variant and runs every fuzz target for the given number of
# seconds (default 60), as many at once as there are cores (FUZZ_JOBS), so that each has a
# core of its own and the rate it prints is one worker's; fails on any finding. With
# FUZZ_BUDGET=seconds instead, the runs together take about that long: each core runs its
# share of the targets one after another, a library's target for twice a reader's time, a
# minute at most. Each target keeps its working
# corpus in build-fuzz/corpus/TARGET between runs and starts from fuzz/corpus/TARGET; a
# finding lands in build-fuzz/findings/. The edges each corpus reaches in the libraries are
# measured afterwards on a build without sanitizers or optimisation (build-fuzz-edges/), whose
# edges follow the source.
# The readers of the tools' files (settings profiles, board profiles, board states, driver
# recordings) run FUZZ_READER_SECONDS each (default 20, never more than the libraries' time:
# their few edges are reached in seconds) on whole files as inputs, seeded also from the files
# the repository holds; afterwards the script prints each reader's source branches reached.
# usage: fuzz.sh [seconds]   (or FUZZ_SECONDS=seconds, or FUZZ_BUDGET=seconds;
#        FUZZ_READER_SECONDS=seconds)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh fuzz || exit 1
libraries=(capsule installed_flash acpi_tables items)
readers=(profile_reader board_profile board_state recording)
targets=("${libraries[@]}" "${readers[@]}")
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -le ${#targets[@]} ] || jobs=${#targets[@]}
# Core (lane) i runs targets i, i + jobs, i + 2 jobs, ... one after another, libraries first.
declare -A is_reader=()
for t in "${readers[@]}"; do is_reader[$t]=1; done
seconds=${1:-${FUZZ_SECONDS:-60}}
reader_seconds=${FUZZ_READER_SECONDS:-20}
if [ $# -eq 0 ] && [ -z "${FUZZ_SECONDS:-}" ] && [ -n "${FUZZ_BUDGET:-}" ]; then
  # In shares: two for a library's target, one for a reader's; the lane with the most shares
  # takes the whole budget.
  most=0
  for ((lane = 0; lane < jobs; lane++)); do
    shares=0
    for ((i = lane; i < ${#targets[@]}; i += jobs)); do
      shares=$((shares + (${is_reader[${targets[$i]}]:-0} ? 1 : 2)))
    done
    [ $shares -le $most ] || most=$shares
  done
  seconds=$((2 * FUZZ_BUDGET / most))
  [ $seconds -le 60 ] || seconds=60
  [ $seconds -le "$FUZZ_BUDGET" ] || seconds=$FUZZ_BUDGET
  reader_seconds=$((seconds / 2))
fi
[ "$reader_seconds" -le "$seconds" ] || reader_seconds=$seconds
# The longest input of each target (a reader's is a whole file: a board state of every
# variable is 23 KiB) and the repository's own files a reader takes, beside its corpus.
declare -A max_len=([profile_reader]=4096 [board_profile]=4096 [board_state]=32768
                    [recording]=16384)
declare -A reader_seeds=([board_profile]=boards)

configure() {  # directory, build type, extra cmake arguments: builds the targets the runs take
  local dir=$1 type=$2; shift 2
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DBOARD_FUZZ=ON -DCMAKE_BUILD_TYPE="$type" \
    "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
}
echo "=== fuzz build (build-fuzz, build-fuzz-edges)"
# Optimised: unoptimised targets ran two to four times fewer inputs, which costs a short run
# more than the compile it saves, and -O1 compiled no faster. Line tables are all a
# symbolized stack trace needs (functions, files, lines, inlined frames).
optimised="-O2 -gline-tables-only -DNDEBUG"
configure build-fuzz RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised" || exit 1
# No build type: unoptimised and without debug information, which neither the edge count nor
# llvm-cov (the readers' coverage mapping is its own) reads.
configure build-fuzz-edges "" -DBOARD_FUZZ_SANITIZE=OFF || exit 1
mkdir -p build-fuzz/findings

run() {  # target: fuzzes it, then leaves its exit status in build-fuzz/fuzz-TARGET.status
  local t=$1 log=build-fuzz/fuzz-$1.log time=$seconds
  [ -z "${is_reader[$t]:-}" ] || time=$reader_seconds
  mkdir -p "build-fuzz/corpus/$t"
  # shellcheck disable=SC2086
  build-fuzz/bin/fuzz_"$t" -max_total_time="$time" -max_len="${max_len[$t]:-256}" -len_control=20 \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" ${reader_seeds[$t]:-} >"$log" 2>&1
  echo $? >"build-fuzz/fuzz-$t.status"
}
report() {  # target
  local t=$1 log=build-fuzz/fuzz-$1.log rc speed
  rc=$(cat "build-fuzz/fuzz-$t.status" 2>/dev/null || echo "?")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$t: exit $rc, ${speed:-?} inputs/s, $(grep -c . <(ls "build-fuzz/corpus/$t")) corpus inputs"
  [ "$rc" = 0 ] || { tail -40 "$log"; return 1; }
}

echo "=== fuzz runs: ${#targets[@]} targets, ${seconds} s each (readers ${reader_seconds} s), $jobs at a time"
rm -f build-fuzz/fuzz-*.status
for ((lane = 0; lane < jobs; lane++)); do
  (for ((i = lane; i < ${#targets[@]}; i += jobs)); do run "${targets[$i]}"; done) &
done
wait
failed=()
for t in "${targets[@]}"; do
  report "$t" || failed+=("$t")
done

# The edges each library's corpus reaches, on the build whose edges follow the source.
library_edges() {  # target
  FUZZ_EDGES=1 build-fuzz-edges/bin/fuzz_"$1" -runs=0 "build-fuzz/corpus/$1" "fuzz/corpus/$1" 2>&1 |
    sed -n "s/^lib/$1: lib/p"
}
# The readers' own branches, as llvm-cov counts them on the unoptimised build: the edges of
# each decision in the reader's source, without the unwinding paths that every temporary
# adds to libFuzzer's count (which the line prints beside them).
declare -A reader_sources=([profile_reader]=tools/brellis-host/profiles/profile_file.cpp
                           [board_profile]=sim/board_profile.cpp
                           [board_state]=tools/shared/board_state_sections.cpp
                           [recording]=drivers/record/recording_format.cpp)
reader_branches() {  # target
  local t=$1 profile=build-fuzz-edges/fuzz-$1 edges branches
  # shellcheck disable=SC2086
  LLVM_PROFILE_FILE=$profile.profraw build-fuzz-edges/bin/fuzz_"$t" -runs=0 \
    -max_len="${max_len[$t]}" "build-fuzz/corpus/$t" "fuzz/corpus/$t" ${reader_seeds[$t]:-} \
    >"$profile.log" 2>&1
  edges=$(awk '/inline 8-bit counters/ { sub(/.*\(/, ""); total = $1 }
               /INITED cov:/ { for (i = 1; i <= NF; i++) if ($i == "cov:") reached = $(i + 1) }
               END { if (total) printf "%d of %d edges with unwinding", reached, total }' "$profile.log")
  branches=$(llvm-profdata-14 merge -sparse -o "$profile.profdata" "$profile.profraw" &&
    llvm-cov-14 report build-fuzz-edges/bin/fuzz_"$t" -instr-profile="$profile.profdata" \
      "${reader_sources[$t]}" json_fields/json_fields.cpp |
    awk '$1 ~ /\.cpp$/ { printf "%s%s %s of %s branches (%s)", sep, $1, $(NF-2) - $(NF-1), $(NF-2), $NF; sep = ", " }')
  echo "$t: ${branches:-branches not measured}; $edges"
}
# Every corpus replayed as many at once as there are jobs; the lines print in the list's order.
running=0
for t in "${targets[@]}"; do
  if [ $running -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  if [ -n "${is_reader[$t]:-}" ]; then
    reader_branches "$t" >"build-fuzz-edges/edges-$t.txt" &
  else
    library_edges "$t" >"build-fuzz-edges/edges-$t.txt" &
  fi
  running=$((running + 1))
done
wait
for t in "${targets[@]}"; do cat "build-fuzz-edges/edges-$t.txt"; done
# The field reader under all of them, over all their corpora.
objects=()
for t in "${readers[@]}"; do objects+=(-object "build-fuzz-edges/bin/fuzz_$t"); done
llvm-profdata-14 merge -sparse -o build-fuzz-edges/fuzz-readers.profdata \
    build-fuzz-edges/fuzz-*.profraw &&
  llvm-cov-14 report "${objects[@]:1}" -instr-profile=build-fuzz-edges/fuzz-readers.profdata \
    json_fields/json_fields.cpp 2>/dev/null |
  awk '$1 ~ /\.cpp$/ { printf "all readers: %s %s of %s branches (%s)\n", $1, $(NF-2) - $(NF-1),
                        $(NF-2), $NF }'

if ls build-fuzz/findings/* >/dev/null 2>&1; then
  echo "findings:"; ls build-fuzz/findings/
  [ ${#failed[@]} -gt 0 ] || failed+=("findings left in build-fuzz/findings")
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "FUZZ FAILED: ${failed[*]}"
  exit 1
fi
echo "fuzz targets: no findings"
