#!/usr/bin/env bash
# Regenerates the documents made from the built libraries: docs/items.md, the item
# catalogue (brellis-host list --markdown), and include/brellis/item_ranges.h, its ranges,
# scales and units for C hosts (list --c-header). Builds the native variant first if needed.
# usage: update-docs.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/bin/brellis-host" ] || bash scripts/build.sh native >/dev/null
"$build/bin/brellis-host" list --markdown >docs/items.md.new
mv docs/items.md.new docs/items.md
"$build/bin/brellis-host" list --c-header >include/brellis/item_ranges.h.new
mv include/brellis/item_ranges.h.new include/brellis/item_ranges.h
echo "docs/items.md: $(grep -c '^| [0-9A-F]\{8\} |' docs/items.md) rows;" \
  "include/brellis/item_ranges.h: $(grep -c '^    {0x' include/brellis/item_ranges.h) items"
