#!/usr/bin/env bash
# Fails when a reconfigure would register a test twice: marks every directory's test files as
# rewritten, as cmake does, lets ctest discover the tests again and looks for repeated names.
# usage: check-test-list.sh BUILD_DIR
set -uo pipefail
build=$1
find "$build" \( -name CTestTestfile.cmake -o -name '*_include.cmake' \) -exec touch {} +
list=$(ctest --test-dir "$build" -N 2>&1) || { echo "$list"; exit 1; }
repeated=$(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$list" | sort | uniq -d)
if [ -n "$repeated" ]; then
  echo "registered more than once after a reconfigure:"
  echo "$repeated"
  exit 1
fi
echo "$(grep -c '^ *Test *#' <<<"$list") tests, each registered once"
