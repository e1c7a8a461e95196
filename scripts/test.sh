#!/usr/bin/env bash
# Builds everything and runs every test: native, 32-bit and sanitizer variants on the
# simulated board, then the Windows DLLs under Wine, then the fuzz targets for 45 s.
# Installs what is missing first. Ends with a table of every stage's wall and CPU time.
#
# The whole run must stay under 10 minutes on a 2-core machine (docs/performance.md has the
# figures). Each stage below is one `stage NAME BUDGET COMMAND...` line: BUDGET is the CPU
# time (user+sys, seconds) the stage may take, the last measurement's with some room; the
# closing table marks a stage that took more.
# A new test is best registered with CTest, where it runs in the variants' test stages; a new
# stage gets a line of its own here, with its budget.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()
timings=()

# User+sys seconds of every finished child of this shell so far (times, run in this shell:
# a subshell would count only its own children).
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file" "$cpu_file".*' EXIT
children_cpu() {
  times >"$cpu_file"
  awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%.1f", total }' "$cpu_file"
}

stage() {  # name budget command...: runs one stage; a failure is noted and the run goes on
  local name=$1 budget=$2 start cpu status
  shift 2
  echo "=== $name"
  start=$(date +%s.%N)
  children_cpu >"$cpu_file.start"
  "$@"
  status=$?
  [ $status -eq 0 ] || failed+=("$name")
  children_cpu >"$cpu_file.end"
  timings+=("$name|$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')|$(
    awk '{ v[NR] = $1 } END { printf "%.1f", v[2] - v[1] }' "$cpu_file.start" "$cpu_file.end")|$budget|$status")
  return $status
}

report() {
  echo "=== stage times (wall and CPU seconds; $jobs cores; budget is CPU seconds)"
  printf '%s\n' "${timings[@]}" | awk -F'|' '
    { over = $3 > $4 ? "  over budget" : ""; fail = $5 != 0 ? "  FAILED" : ""
      printf "%-34s %8.1f %8.1f %8s%s%s\n", $1, $2, $3, $4, over, fail
      wall += $2; cpu += $3; budget += $4 }
    END { printf "%-34s %8.1f %8.1f %8s\n", "total", wall, cpu, budget }' |
    sed '1i stage                                  wall      cpu   budget'
}

# One test more than there are cores: the process tests spend much of their time waiting for
# the tools, Prometheus or Chromium, which leaves a core idle at -j"$jobs".
tests() {  # build directory, ctest arguments...
  local dir=$1
  shift
  (cd "$dir" && ctest -j$((jobs + 1)) --output-on-failure --timeout 600 "$@")
}

# ThreadSanitizer finds nothing in a test that runs on one thread, and runs it ten times
# slower: its variant runs the tests that start threads of their own, which say so in their
# name, and builds only the programs that hold them. The native build lists them.
threaded='Thread|Concurrent'
threaded_programs() {
  (cd build && ctest -N -R "$threaded" --show-only=json-v1) | tr -d "\n" |
    grep -o '"command" *: *\[ *"[^"]*"' | sed 's/.*"\([^"]*\)"$/\1/' | xargs -rn1 basename |
    sort -u
}
tsan_build() {
  local programs file
  for file in $(grep -rlE 'std::(j?thread|async)' tests --include='*.cpp'); do
    grep -Eq "^TEST[_A-Z]*\([^)]*($threaded)" "$file" ||
      { echo "$file starts threads, but none of its tests says so in its name"; return 1; }
  done
  programs=$(threaded_programs)
  [ -n "$programs" ] || { echo "the native build lists no test that starts threads"; return 1; }
  # shellcheck disable=SC2086
  bash scripts/build.sh tsan $programs
}
tsan_tests() {
  local want have
  want=$(cd build && ctest -N -R "$threaded" | grep -c "Test *#")
  have=$(cd build-tsan && ctest -N -R "$threaded" | grep -c "Test *#")
  [ "$want" = "$have" ] || { echo "TSan build has $have of the $want threaded tests"; return 1; }
  tests build-tsan -R "$threaded"
}

# The Debian packages, made from the native and 32-bit builds' trees, then checked, installed
# into a throwaway root, used from there and purged.
package_stage() { bash scripts/package.sh && bash scripts/check-packages.sh; }

stage "dependencies" 30 bash scripts/install-deps.sh || { report; exit 1; }
stage "layer includes" 10 bash scripts/check-layers.sh
stage "native build" 170 bash scripts/build.sh native &&
  stage "native tests" 130 tests build &&
  stage "install and examples" 30 bash scripts/check-install.sh build
stage "32-bit build" 75 bash scripts/build.sh 32 && stage "32-bit tests" 25 tests build32
# The sanitizers watch our own code: the tests whose subject is what an outside program makes of
# the tools' output (the live page in Chromium, the areas picture, a real Prometheus and
# systemd-analyze on the examples) run in the native variant only.
outside_views='ServeExamples|ServeProcess\.(ThePageMarks|ChromiumShows)|FlashAreasPicture'
stage "ASan+UBSan build" 170 bash scripts/build.sh asan &&
  stage "ASan+UBSan tests" 200 tests build-asan -E "$outside_views"
stage "TSan build" 65 tsan_build && stage "TSan tests" 20 tsan_tests
stage "Windows DLLs under Wine" 60 bash scripts/windows-test.sh
stage "packages" 30 package_stage
stage "reproducible builds" 30 bash scripts/check-reproducible.sh --reuse
stage "fuzz" 300 env FUZZ_BUDGET=45 bash scripts/fuzz.sh

report
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all variants passed"
