#!/usr/bin/env bash
# Fails when docs/items.md or include/brellis/item_ranges.h is not what the built plug-in and
# the tables of tools/ give, or when the catalogue cannot be made (an item without a row of its
# own in tools/brellis-host/items/item_reach.cpp, a data-block item without its block, a block size the plug-in
# refuses).
# usage: check-docs.sh BRELLIS_HOST
set -uo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for generated in "docs/items.md:--markdown" "include/brellis/item_ranges.h:--c-header"; do
  file=${generated%%:*} option=${generated#*:}
  if ! "$1" list "$option" >"$work/out" 2>"$work/err"; then
    echo "brellis-host list $option failed:"
    cat "$work/err"
    failed=1
  elif ! diff -u "$file" "$work/out"; then
    echo "$file is out of date: run scripts/update-docs.sh and commit the result"
    failed=1
  fi
done
[ $failed = 0 ] && echo "docs/items.md and include/brellis/item_ranges.h are current"
exit $failed
