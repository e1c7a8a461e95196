#!/usr/bin/env bash
# Fails when docs/items.md or include/brellis/item_ranges.h is not what the built plug-in and
# the tables of tools/ give, or when the catalogue cannot be made (an item without a row of its
# own in tools/brellis-host/items/item_reach.cpp, a data-block item without its block, a block
# size the plug-in refuses); and when a tool's man page is not clean groff or leaves out one of
# the tool's subcommands.
# usage: check-docs.sh BRELLIS_HOST [TARNFELD_FLASH]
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
for tool in "$@"; do
  name=$(basename "$tool") pageFailed=0
  page=$work/$name.1
  "$tool" --generate man >"$page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$name.1: man --warnings: $warnings"
    pageFailed=1
  fi
  # Every subcommand the parser knows has its section.
  for command in $("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
    if ! grep -q "^\.SS \"\\\\fB$(sed 's/-/\\\\-/g' <<<"$command")\\\\fR" "$page"; then
      echo "$name.1: no section for the subcommand $command"
      pageFailed=1
    fi
  done
  for section in NAME SYNOPSIS OPTIONS COMMANDS '"EXIT STATUS"' FILES ENVIRONMENT EXAMPLES SAFETY; do
    grep -q "^\.SH $section\$" "$page" || { echo "$name.1: no $section section"; pageFailed=1; }
  done
  [ $pageFailed = 0 ] && echo "$name.1 is clean and has every subcommand"
  failed=$((failed | pageFailed))
done
exit $failed
