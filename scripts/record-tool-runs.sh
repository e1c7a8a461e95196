#!/usr/bin/env bash
# Records every tool run of the tests that drive the tools as processes (the tools', the flash
# tool's, the drivers' and the board profiles' tests): each command line with its exit status,
# both streams and the files of its scratch directory afterwards, normalised so that two
# records of the same code are identical. Compare a record made before a change that should
# not change what the tools do with one made after it. The record covers the tests run as
# `ctest` in build/ (the native build, built first); the tests that race or kill a tool
# mid-run are left out, as their outcome depends on timing.
# usage: record-tool-runs.sh record FILE [CTEST-REGEX]
#        record-tool-runs.sh compare BEFORE AFTER
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  record)
    [ $# -ge 2 ] || { echo "usage: $0 record FILE [CTEST-REGEX]" >&2; exit 2; }
    out=$(realpath -m "$2")
    tests=${3:-'^(tools|flash|drivers|sim)\.'}
    bash scripts/build.sh native tool_tests serve_tests flash_tests driver_tests sim_tests \
      brellis-host tarnfeld-flash >/dev/null
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/runs"
    status=0
    # The fleet example and the catalogue check run no tool through the test support. The
    # tests that race a tool against another or kill it mid-write are left out: what their
    # runs say and leave depends on where each was stopped, and one of them times its kills
    # by a whole run, which recording would make longer.
    raced='FileSafety\.ARunKilledWhileWriting|FileSafety\.TwoRunsOnOneBoardState|WriteSignals\.'
    (cd build && TOOL_RUN_RECORD=$work/runs ctest -R "$tests" \
       -E "fleet_playbook|items_doc_is_current|$raced" \
       -j"$(nproc)" --output-on-failure >"$work/ctest.log" 2>&1) || status=$?
    find "$work/runs" -name '*.txt' -print0 | LC_ALL=C sort -z | xargs -0 -r cat >"$out"
    echo "$(grep -c '^== ' "$out" || true) runs of $(find "$work/runs" -name '*.txt' | wc -l) tests recorded in $out"
    if [ $status != 0 ]; then
      grep -A30 -- '- Failed\|\*\*\*Failed\|tests failed' "$work/ctest.log" | tail -n 40; echo "some tests failed: the record holds their runs as they were" >&2
    fi
    exit $status
    ;;
  compare)
    [ $# = 3 ] || { echo "usage: $0 compare BEFORE AFTER" >&2; exit 2; }
    if diff -u "$2" "$3"; then echo "identical: $(grep -c '^== ' "$2") runs"; else exit 1; fi
    ;;
  *)
    echo "usage: $0 record FILE [CTEST-REGEX] | compare BEFORE AFTER" >&2; exit 2 ;;
esac
