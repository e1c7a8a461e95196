#!/usr/bin/env bash
# The fleet playbook against three simulated machines on this host (ansible_connection=local,
# each with its own board-state and flash-image files), then with a machine broken: check mode
# reports each machine's changes (the firmware's too) and writes nothing anywhere; a run brings
# all three in line and a second changes nothing; a broken machine stops no other, and the
# report has each machine of the run (--limit included) with its failure; the playbook is lint
# clean at ansible-lint's production profile. No network is used.
# usage: check-fleet.sh BRELLIS_HOST TARNFELD_FLASH
set -euo pipefail
host=$1 flash=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in ansible-playbook ansible-lint; do
  command -v $tool >/dev/null && continue
  # CI installs both (scripts/install-deps.sh); elsewhere the test is skipped.
  [ "${CI:-}" = true ] && { echo "$tool is missing"; exit 1; }
  echo "$tool is not installed: skipped"
  exit 77
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/ansible.cfg"  # no configuration of this machine's user applies
export ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/ansible/tmp" \
       ANSIBLE_REMOTE_TEMP="$work/ansible/tmp" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
       ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_HOST_KEY_CHECKING=0 \
       ANSIBLE_PIPELINING=1 ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_INVENTORY_UNPARSED_WARNING=0

# The playbook and its variables, lint clean at the strictest profile.
(cd "$here" && HOME="$work" ansible-lint --offline --nocolor --profile production -f pep8 \
  fleet.yml vars/reasons.yml >"$work/lint.log" 2>&1) || { cat "$work/lint.log"; exit 1; }

# Three machines that start apart: m1 tuned as the fleet should be, then drifted; m2 with
# another change; m3 as shipped; all three on the firmware as shipped. The desired profile is
# the fleet's file under version control.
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
                  "DRAM Voltage": "1250mV"}), open(f"{work}/desired.json", "w"))
json.dump(edited({"Intel(R) SpeedStep(tm)": 0}), open(f"{work}/other.json", "w"))
PY
"$host" --board-state "$work/m1-state.json" apply "$work/desired.json" >/dev/null
"$host" --board-state "$work/m1-state.json" set 03020019=1400mV --apply >/dev/null
"$host" --board-state "$work/m2-state.json" apply "$work/other.json" >/dev/null
"$host" --board-state "$work/m3-state.json" list --no-values >/dev/null
"$flash" dump-image "$work/shipped.bin" >/dev/null
cp "$work/shipped.bin" "$work/new.bin"
printf 'fleet firmware 2' | dd of="$work/new.bin" bs=1 seek=$((0xD90100)) conv=notrunc status=none
"$flash" make-capsule "$work/new.bin" "$work/new.cap" >/dev/null
for m in m1 m2 m3; do cp "$work/shipped.bin" "$work/$m-flash.bin"; done

{
  echo "[fleet]"
  for m in m1 m2 m3; do
    echo "$m host_options=\"--board-state $work/$m-state.json\"" \
         "flash_options=\"--flash-image $work/$m-flash.bin\""
  done
  echo "[all:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=\"{{ ansible_playbook_python }}\""
  echo "fleet_become=false"
  echo "brellis_host=$host"
  echo "tarnfeld_flash=$flash"
  echo "desired_profile=$work/desired.json"
  echo "firmware_capsule=$work/new.cap"
  echo "capsule_on_machine=$work/new.cap"
  echo "results_file=$work/results.json"
} >"$work/inventory.ini"

status=0
run() {  # run LOG [ansible-playbook options]: the recap's total of changed tasks; $status
  local log=$1
  shift
  status=0
  ansible-playbook -i "$work/inventory.ini" "$here/fleet.yml" "$@" >"$log" 2>&1 || status=$?
  grep -E '^(m[123]|localhost) +:' "$log" | sed -E 's/.*changed=([0-9]+).*/\1/' |
    awk '{ s += $1 } END { print s + 0 }'
}
fail() { echo "$1"; cat "${2:-/dev/null}"; exit 1; }
written() { cat "$work"/m?-state.json "$work"/m?-flash.bin "$work/desired.json" | md5sum; }
# The machines a task reported changed, from the log: "changed: [m1]" lines under its name.
changed_by() {  # task log
  awk -v task="TASK [$1]" 'index($0, "TASK [") == 1 { on = index($0, task) == 1 }
                           on && /^changed: \[/ { sub(/^changed: \[/, ""); sub(/\].*/, ""); print }' "$2" |
    sort | tr '\n' ' '
}

# Check mode: each machine says what it would change, the firmware included, and nothing is
# written anywhere: no machine's settings or flash, not the desired profile, no report.
before=$(written)
run "$work/check.log" --check >"$work/changed"
[ $status -eq 0 ] || fail "check mode failed" "$work/check.log"
[ "$(changed_by "Count the blocks that differ from the installed firmware" "$work/check.log")" = "m1 m2 m3 " ] ||
  fail "check mode hides the firmware updates" "$work/check.log"
[ "$(changed_by "The plan of the apply, writing nothing" "$work/check.log")" = "m1 m2 m3 " ] ||
  fail "check mode hides a machine's settings (m1 drifted)" "$work/check.log"
[ "$(written)" = "$before" ] || fail "check mode wrote a machine or the desired profile"
[ ! -e "$work/results.json" ] || fail "check mode wrote the report"

changed=$(run "$work/first.log")
[ $status -eq 0 ] || fail "the playbook failed" "$work/first.log"
[ "$changed" -gt 0 ] || fail "the run changed nothing" "$work/first.log"

# All three hold the desired settings and the new firmware.
for m in m1 m2 m3; do
  "$host" --board-state "$work/$m-state.json" diff "$work/desired.json" >/dev/null ||
    fail "$m does not hold the desired settings"
  "$flash" --flash-image "$work/$m-flash.bin" --json check --changed-blocks-only "$work/new.cap" |
    grep -q '"blocksAtMost": 0,' || fail "$m does not hold the new firmware"
done
python3 - "$work/results.json" <<'PY' || fail "the report is not the run's" "$work/results.json"
import json, sys
r = json.load(open(sys.argv[1]))
assert sorted(r) == ["m1", "m2", "m3"], r
assert all(h["result"] == "ok" and h["failure"] is None for h in r.values()), r
assert r["m3"]["profileApply"]["applied"] is True, r
assert r["m2"]["firmwareUpdate"]["update"]["blocksWritten"] == 2, r
PY

changed=$(run "$work/again.log")
[ $status -eq 0 ] && [ "$changed" -eq 0 ] ||
  fail "a run on a fleet in line changed $changed tasks" "$work/again.log"

# A run of m1 and m2 only, with m1 broken (its board state is no JSON, its flash unreadable)
# and m2 drifted: m1's failure stops neither m2's settings nor the run's report, the firmware
# rollout stops at m1's failure (m2 is left as it is), the run fails with m1's reason in the
# tool's words, and the report is of the two machines of this run.
echo broken >"$work/m1-state.json"
head -c 1000 "$work/shipped.bin" >"$work/m1-flash.bin"
"$host" --board-state "$work/m2-state.json" set 03020019=1400mV --apply >/dev/null
run "$work/broken.log" --limit m1,m2 >/dev/null
[ $status -ne 0 ] || fail "a run with a broken machine passed" "$work/broken.log"
grep -q 'fatal: \[m1\]: FAILED! => .*"msg": "the board state .*m1-state.json cannot be used: not JSON' \
  "$work/broken.log" || fail "m1's failure is not in the tool's words" "$work/broken.log"
"$host" --board-state "$work/m2-state.json" diff "$work/desired.json" >/dev/null ||
  fail "m1's failure stopped m2's settings" "$work/broken.log"
python3 - "$work/results.json" <<'PY' || fail "the report of the broken run" "$work/results.json"
import json, sys
r = json.load(open(sys.argv[1]))
assert sorted(r) == ["m1", "m2"], r
m1, m2 = r["m1"], r["m2"]
assert m1["result"] == "failed" and "m1-state.json cannot be used" in m1["failure"], r
assert "a flash image has exactly" in m1["failure"], r
assert m2["result"] == "ok" and m2["profileApply"]["applied"] is True, r
assert m2["firmwareHeldBack"].startswith("not updated: the rollout stopped after 1 of 2"), r
PY
echo "fleet playbook: lint clean, check mode reports and writes nothing, three machines in line," \
     "a second run changes nothing, a broken machine stops no other and is in the report"
