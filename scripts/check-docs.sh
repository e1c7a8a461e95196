#!/usr/bin/env bash
# Fails when docs/items.md is not what the built plug-in and tools/item_reach.cpp give, and
# when a tool's man page is not clean groff or leaves out one of the tool's subcommands.
# usage: check-docs.sh BRELLIS_HOST [TARNFELD_FLASH]
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
if ! diff -u docs/items.md <("$1" list --markdown); then
  echo "docs/items.md is out of date: run scripts/update-docs.sh and commit the result"
  status=1
else
  echo "docs/items.md is current"
fi
for tool in "$@"; do
  name=$(basename "$tool")
  page=$(mktemp)
  "$tool" --generate man >"$page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$name.1: man --warnings: $warnings"
    status=1
  fi
  # Every subcommand the parser knows has its section.
  for command in $("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
    if ! grep -q "^\.SS \"\\\\fB$(sed 's/-/\\\\-/g' <<<"$command")\\\\fR" "$page"; then
      echo "$name.1: no section for the subcommand $command"
      status=1
    fi
  done
  for section in NAME SYNOPSIS OPTIONS COMMANDS '"EXIT STATUS"' FILES ENVIRONMENT EXAMPLES SAFETY; do
    grep -q "^\.SH $section\$" "$page" || { echo "$name.1: no $section section"; status=1; }
  done
  [ $status = 0 ] && echo "$name.1 is clean and has every subcommand"
  rm -f "$page"
done
exit $status
