#!/usr/bin/env bash
# The main job on the built-in simulated board: builds if needed, then
#  1. loads the plug-in as a host program would and lists the items it registers;
#  2. flashes an edited firmware image through the flash library and reads it back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native >/dev/null

echo "== 1. brellis-host: the plug-in's items on the simulated board"
build/bin/brellis-host list
echo

echo "== 2. tarnfeld-flash: update the simulated board's firmware with an edited image"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flash=build/bin/tarnfeld-flash
board="$work/board-flash.bin"   # the simulated board's flash, kept between the runs below
$flash dump-image "$work/installed.bin"
cp "$work/installed.bin" "$work/edited.bin"
# Change a few bytes inside one flash area (the one at 0xD90000).
printf 'edited by run.sh' | dd of="$work/edited.bin" bs=1 seek=$((0xD90100)) conv=notrunc status=none
$flash make-capsule "$work/edited.bin" "$work/edited.cap"
$flash --flash-image "$board" update "$work/edited.cap"
echo
echo "-- read the firmware back (a board whose firmware allows backups)"
$flash --flash-image "$board" --no-secure-flashing backup "$work/backup.bin"
cmp -s "$work/backup.bin" "$board" && echo "backup matches the installed flash byte for byte"
