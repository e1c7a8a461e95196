#!/usr/bin/env bash
# Fails when the row of docs/binary-interface.md's import table for a library differs from
# what the built library imports (an ELF library's undefined dynamic symbols, a DLL's import
# tables; only the names in backticks after the row's first cell count).
# usage: check-import-doc.sh LIBRARY ROW_LABEL   (ROW_LABEL: the row's first cell)
set -euo pipefail
cd "$(dirname "$0")/.."
library=$1 label=$2
row=$(grep -F "| $label |" docs/binary-interface.md) ||
  { echo "docs/binary-interface.md has no import row \"$label\""; exit 1; }
documented=$(cut -d'|' -f3- <<<"$row" | grep -o '`[A-Za-z_0-9]*`' | tr -d '`' | sort -u)
if [[ $library == *.dll ]]; then
  # The import tables' function names, of every DLL.
  built=$("${OBJDUMP:-x86_64-w64-mingw32-objdump}" -p "$library" |
    awk '/DLL Name/ { listed = 1; next } listed && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }' | sort -u)
else
  built=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
fi
if [ "$documented" != "$built" ]; then
  echo "docs/binary-interface.md, row \"$label\", lists imports the build does not have:"
  diff <(echo "$documented") <(echo "$built") | sed 's/^</  documented only:/; s/^>/  built only:/' |
    grep only
  exit 1
fi
echo "import row \"$label\" matches $library"
