#!/usr/bin/env bash
# The tools' bash completion as bash runs it: each tool's script, made by the tool, loaded
# into this shell and asked what completes a few command lines.
# usage: completion_test.sh BRELLIS_HOST [TARNFELD_FLASH]
set -uo pipefail
host=$1 flash=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/board.cap" "$scratch/board.bin"
failures=0

# complete FUNCTION WORD... : what the completion function offers for the last word.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local wanted=$1 function=$2
  shift 2
  local got
  got=$(complete_words "$function" "$@")
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: ${*:2} -> '$got', wanted '$wanted'"
    failures=$((failures + 1))
  fi
}

source <("$host" --generate bash) || { echo "the host's completion does not load"; exit 1; }
expect "save sensors serve set" _brellis_host "$host" s
expect "--board --board-state" _brellis_host "$host" --boa
expect "--board --board-state" _brellis_host "$host" list --boa
expect "--cost" _brellis_host "$host" list --co
expect "" _brellis_host "$host" get --co  # --cost goes with list only
expect "--driver --dry-run" _brellis_host "$host" apply --dr
expect "10080003 10080004" _brellis_host "$host" get 1008000
expect "10080003 10080004" _brellis_host "$host" --board-state "$scratch/s.json" set 1008000
expect "$scratch/board.bin" _brellis_host "$host" --board-state "$scratch/board.b"
expect "$scratch/board.cap" _brellis_host "$host" diff "$scratch/board.c"

if [ -n "$flash" ]; then
  source <("$flash" --generate bash) || { echo "the flash tool's completion does not load"; exit 1; }
  expect "check" _tarnfeld_flash "$flash" ch
  expect "--changed-blocks-only" _tarnfeld_flash "$flash" update --cha
  expect "--history" _tarnfeld_flash "$flash" update --hist
  expect "" _tarnfeld_flash "$flash" check --hist  # check keeps no history
  expect "" _tarnfeld_flash "$flash" make-capsule --caller  # nor a caller id
  expect "$scratch/board.cap" _tarnfeld_flash "$flash" --caller-id 0x0100 check "$scratch/board.c"
  expect "$scratch/board.bin $scratch/board.cap" _tarnfeld_flash "$flash" --history "$scratch/board."
  expect "$scratch/board.bin" _tarnfeld_flash "$flash" make-capsule "$scratch/board.cap" "$scratch/board.b"
fi

[ $failures = 0 ] && echo "completion: every case offers what it should"
exit $((failures > 0))
