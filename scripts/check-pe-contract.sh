#!/usr/bin/env bash
# The Windows counterpart of check-contract.sh: fails when a built DLL reaches beyond
# its binary contract. Prints one PASS or FAIL line per property:
#   format      the PE flavour (pei-i386 or pei-x86-64)
#   imports     every imported function is listed, from the DLL it is listed with
#   exports     the exported names are exactly the listed ones
#   entry       the entry point is the named routine, or there is none
#   no-ctors    no static constructor waits for a run-time that is not there
#   size        (with MAX_BYTES) the DLL file is at most that large
# usage: check-pe-contract.sh DLL FORMAT ALLOWED_IMPORTS EXPORTS ENTRY_SYMBOL|none [MAX_BYTES]
# ALLOWED_IMPORTS holds "dll function" lines, EXPORTS one name per line.
set -uo pipefail
dll=$1 format=$2 imports=$3 exports=$4 entry=$5 max_bytes=${6:-}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
nm=${NM:-x86_64-w64-mingw32-nm}
name=$(basename "$dll")
fail=0
result() {  # ok|bad, what, detail
  if [ "$1" = ok ]; then echo "PASS $name $2"; else echo "FAIL $name $2: $3"; fail=1; fi
}

if ! headers=$("$objdump" -p "$dll" 2>&1); then
  result bad readable "$headers"
  exit 1
fi

found=$(sed -n 's/.*file format \(pei-[a-z0-9-]*\).*/\1/p' <<<"$headers" | head -n1)
[ "$found" = "$format" ] && result ok "format $format" || result bad format "$found, expected $format"

# "dll function" pairs, as the import tables name them (DLL names compared in lower case).
actual_imports=$(awk '
  /^The Import Tables/ { inside = 1; next }
  /^The Export Tables|^PE File Base Relocations/ { inside = 0 }
  inside && /DLL Name:/ { dll = tolower($3); next }
  inside && dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll, $3 }
' <<<"$headers" | sort -u)
unexpected=$(comm -23 <(echo "$actual_imports") <(sort -u "$imports") | tr '\n' ';')
[ -n "$actual_imports" ] && [ -z "$unexpected" ] && result ok imports ||
  result bad imports "not allowed: ${unexpected:-no import table}"

actual_exports=$(awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^\t\[ *[0-9]+\] / { print $NF; next }
  inside { inside = 0 }
' <<<"$headers" | sort -u)
difference=$(diff <(echo "$actual_exports") <(sort -u "$exports") | grep '^[<>]' | tr '\n' ';')
[ -z "$difference" ] && result ok exports || result bad exports "extra (<) or missing (>): $difference"

rva=$(awk '/^AddressOfEntryPoint/ { print $2 }' <<<"$headers")
base=$(awk '/^ImageBase/ { print $2 }' <<<"$headers")
if [ "$entry" = none ]; then
  [ $((16#$rva)) -eq 0 ] && result ok "entry none" || result bad entry "entry point at RVA $rva"
else
  symbol=$("$nm" "$dll" | awk -v s="$entry" '$3 == s { print $1 }' | head -n1)
  if [ -n "$symbol" ] && [ $((16#$symbol - 16#$base)) -eq $((16#$rva)) ]; then
    result ok "entry $entry"
  else
    result bad entry "RVA $rva is not $entry (${symbol:-symbol not found})"
  fi
fi

# The linker frames the constructor list with two sentinels; anything between
# them would never run, since the DLL links no run-time to run it.
symbols=$("$nm" "$dll")
ctor=$(awk '$3 == "__CTOR_LIST__" { print $1 }' <<<"$symbols")
dtor=$(awk '$3 == "__DTOR_LIST__" { print $1 }' <<<"$symbols")
word=$([ "$format" = pei-i386 ] && echo 4 || echo 8)
if [ -n "$ctor" ] && [ -n "$dtor" ] && [ $((16#$dtor - 16#$ctor)) -eq $((2 * word)) ]; then
  result ok no-ctors
else
  result bad no-ctors "constructor list ${ctor:-?}..${dtor:-?} is not empty"
fi
if [ -n "$max_bytes" ]; then
  bytes=$(stat -c %s "$dll")
  [ "$bytes" -le "$max_bytes" ] && result ok "size $bytes of at most $max_bytes bytes" ||
    result bad size "$bytes bytes, more than $max_bytes"
fi
exit $fail
