#!/usr/bin/env bash
# Fails when the row of docs/binary-interface.md's import table for a library differs from
# what the built library imports (its undefined dynamic symbols).
# usage: check-import-doc.sh LIBRARY ROW_LABEL   (ROW_LABEL: the row's first cell)
set -euo pipefail
cd "$(dirname "$0")/.."
library=$1 label=$2
row=$(grep -F "| $label |" docs/binary-interface.md) ||
  { echo "docs/binary-interface.md has no import row \"$label\""; exit 1; }
documented=$(cut -d'|' -f3- <<<"$row" | grep -o '`[A-Za-z_0-9]*`' | tr -d '`' | sort -u)
built=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
if [ "$documented" != "$built" ]; then
  echo "docs/binary-interface.md, row \"$label\", lists imports the build does not have:"
  diff <(echo "$documented") <(echo "$built") | sed 's/^</  documented only:/; s/^>/  built only:/' |
    grep only
  exit 1
fi
echo "import row \"$label\" matches $library"
