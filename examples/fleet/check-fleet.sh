#!/usr/bin/env bash
# The fleet playbook against three simulated machines on this host (ansible_connection=local,
# each with its own board-state and flash-image files): after a run all three save the same
# profile and hold the new firmware, a check-mode run before writes nothing, and a second run
# changes nothing. No network is used.
# usage: check-fleet.sh BRELLIS_HOST TARNFELD_FLASH
set -euo pipefail
host=$1 flash=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v ansible-playbook >/dev/null; then
  # CI installs it (scripts/install-deps.sh); elsewhere the test is skipped.
  [ "${CI:-}" = true ] && { echo "ansible-playbook is missing"; exit 1; }
  echo "ansible-playbook is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/ansible.cfg"  # no configuration of this machine's user applies
export ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/ansible/tmp" \
       ANSIBLE_REMOTE_TEMP="$work/ansible/tmp" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
       ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_HOST_KEY_CHECKING=0 \
       ANSIBLE_PIPELINING=1 ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_INVENTORY_UNPARSED_WARNING=0

# Three machines that start apart: m1 (the reference) tuned, m2 with another change, m3 as
# shipped; all three on the firmware as shipped.
"$host" save "$work/base.json" >/dev/null
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
base = json.load(open(f"{work}/base.json"))
def edited(changes):
    p = json.loads(json.dumps(base))
    for item in p["items"]:
        if item["name"] in changes:
            value = changes[item["name"]]
            if "cores" in item:
                for core in item["cores"]:
                    core["value"] = value
            else:
                item["value"] = value
    return p
json.dump(edited({"Fast Boot": "Auto", "CPU Fan": "on", "Performance Core Ratio": "x50",
                  "DRAM Voltage": "1250mV"}), open(f"{work}/tuned.json", "w"))
json.dump(edited({"Intel(R) SpeedStep(tm)": 0}), open(f"{work}/other.json", "w"))
PY
"$host" --board-state "$work/m1-state.json" apply "$work/tuned.json" >/dev/null
"$host" --board-state "$work/m2-state.json" apply "$work/other.json" >/dev/null
"$host" --board-state "$work/m3-state.json" list --no-values >/dev/null
"$flash" dump-image "$work/shipped.bin" >/dev/null
cp "$work/shipped.bin" "$work/new.bin"
printf 'fleet firmware 2' | dd of="$work/new.bin" bs=1 seek=$((0xD90100)) conv=notrunc status=none
"$flash" make-capsule "$work/new.bin" "$work/new.cap" >/dev/null

{
  echo "[fleet]"
  for m in m1 m2 m3; do
    echo "$m host_options=\"--board-state $work/$m-state.json\"" \
         "flash_options=\"--flash-image $work/$m-flash.bin\"" \
         "profile_on_machine=$work/$m-profile.json capsule_on_machine=$work/new.cap"
  done
  echo "[reference]"
  echo "m1"
  echo "[all:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=\"{{ ansible_playbook_python }}\""
  echo "brellis_host=$host"
  echo "tarnfeld_flash=$flash"
  echo "reference_profile=$work/reference.json"
  echo "firmware_capsule=$work/new.cap"
  echo "results_file=$work/results.json"
} >"$work/inventory.ini"

run() {  # run LOG [ansible-playbook options]: the recap's total of changed tasks
  local log=$1
  shift
  if ! ansible-playbook -i "$work/inventory.ini" "$here/fleet.yml" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "the playbook failed" >&2
    exit 1
  fi
  grep -E '^(m[123]|localhost) +:' "$log" | sed -E 's/.*changed=([0-9]+).*/\1/' |
    awk '{ s += $1 } END { print s + 0 }'
}
fail() { echo "$1"; cat "${2:-/dev/null}"; exit 1; }

# Check mode: the differences reported as changes, no machine's settings or firmware written.
cat "$work"/m?-state.json | md5sum >"$work/before.md5"
changed=$(run "$work/check.log" --check) || exit 1
[ "$changed" -gt 0 ] || fail "check mode reported no change" "$work/check.log"
cat "$work"/m?-state.json | md5sum | cmp -s - "$work/before.md5" || fail "check mode wrote a machine"
for m in m1 m2 m3; do
  cmp -s "$work/$m-flash.bin" "$work/shipped.bin" || fail "check mode wrote $m's flash"
done

changed=$(run "$work/first.log") || exit 1
[ "$changed" -gt 0 ] || fail "the run changed nothing" "$work/first.log"

# All three hold the reference settings and the new firmware.
for m in m1 m2 m3; do
  "$host" --board-state "$work/$m-state.json" save "$work/$m-saved.json" >/dev/null
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); d.pop("saved"); print(json.dumps(d))' \
    "$work/$m-saved.json" >"$work/$m-settings.json"
  "$flash" --flash-image "$work/$m-flash.bin" --json check --changed-blocks-only "$work/new.cap" |
    grep -q '"blocksAtMost": 0,' || fail "$m does not hold the new firmware"
done
cmp -s "$work/m1-settings.json" "$work/m2-settings.json" || fail "m1 and m2 save different profiles"
cmp -s "$work/m1-settings.json" "$work/m3-settings.json" || fail "m1 and m3 save different profiles"
grep -q '"Fast Boot"' "$work/m3-settings.json" || fail "the profile lacks Fast Boot"
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert r["m3"]["profileApply"]["applied"] is True, r' \
  "$work/results.json" || fail "the report lacks m3's apply" "$work/results.json"

changed=$(run "$work/again.log") || exit 1
[ "$changed" -eq 0 ] || fail "a run on a fleet in line changed $changed tasks" "$work/again.log"
echo "fleet playbook: check mode writes nothing, three machines in line, a second run changes nothing"
