#!/usr/bin/env bash
# Fails when a built deliverable reaches beyond its binary contract: an undefined
# or exported dynamic symbol outside the lists, a missing export, a NEEDED entry,
# a unique symbol or a flag that would keep it loaded.
# usage: check-contract.sh LIBRARY ALLOWED_IMPORTS REQUIRED_EXPORTS
set -euo pipefail
lib=$1 imports=$2 exports=$3
fail=0
undefined=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
defined=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
for s in $undefined; do
  grep -qx "$s" "$imports" || { echo "unexpected import: $s"; fail=1; }
done
for s in $defined; do
  grep -qx "$s" "$exports" || { echo "unexpected export: $s"; fail=1; }
done
while read -r s; do
  [ -z "$s" ] && continue
  grep -qx "$s" <<<"$defined" || { echo "missing export: $s"; fail=1; }
done <"$exports"
needed=$(readelf -d "$lib" | grep -c '(NEEDED)' || true)
[ "$needed" = 0 ] || { echo "NEEDED entries: $(readelf -d "$lib" | grep '(NEEDED)')"; fail=1; }
if readelf --dyn-syms -W "$lib" | grep -q UNIQUE; then echo "STB_GNU_UNIQUE symbol present"; fail=1; fi
if readelf -d "$lib" | grep -q 'NODELETE'; then echo "library cannot be unloaded (NODELETE)"; fail=1; fi
if readelf -d "$lib" | grep -qE '\((RPATH|RUNPATH)\)'; then echo "run-time search path present"; fail=1; fi
[ $fail = 0 ] && echo "contract ok: $lib"
exit $fail
