#!/usr/bin/env bash
# Fails when docs/items.md is not what the built plug-in and
# tools/brellis-host/items/item_reach.cpp give.
# usage: check-docs.sh BRELLIS_HOST
set -uo pipefail
cd "$(dirname "$0")/.."
if ! diff -u docs/items.md <("$1" list --markdown); then
  echo "docs/items.md is out of date: run scripts/update-docs.sh and commit the result"
  exit 1
fi
echo "docs/items.md is current"
