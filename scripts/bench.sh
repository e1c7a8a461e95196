#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench/, or BUILD_DIR) and runs them, then prints a
# short table: each benchmark's median and least time and the ratios it measured against its
# reference in the same run; the per-item GetItem benchmarks as sums and their slowest items
# (ALL_ITEMS=1: every item). Extra arguments go to the benchmark program
# (--benchmark_filter=REGEX, say). Then the sensor service under load: brellis-host serve on
# loopback, /metrics and /api/sensors asked by one keep-alive client and by 64, and /metrics
# by one client while 1,000 slow connections trickle requests that never end, for
# SERVE_SECONDS (default 5) each: p50 and p99 latency, requests per second, and the plug-in
# calls per second the service made meanwhile (SERVE_SECONDS=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-bench}
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"${JOBS:-8}" --target board_bench brellis-host serve_load >/dev/null
out=$(mktemp) log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
if ! "$dir/bin/board_bench" --benchmark_repetitions="${REPETITIONS:-3}" \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json \
  "$@" >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
grep -m1 '^Load Average' "$log" || true
python3 - "$out" <<'PY'
import json, sys
every = json.load(open(sys.argv[1]))["benchmarks"]
runs = [b for b in every if b.get("aggregate_name") == "median"] or every
scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}

def shown(us):
    return f"{us / 1e3:9.3f} ms" if us >= 1000 else f"{us:9.3f} us"

import os

def row(b):
    name = b["run_name"].split("/iterations")[0].split("/min_time")[0].replace("/manual_time", "")
    if "median_ms" in b:  # the benchmark's own medians over all its iterations
        med_us, least = b["median_ms"] * 1e3, shown(b["min_ms"] * 1e3)
    else:
        med_us, least = b["real_time"] * scale[b["time_unit"]], ""
    ratios = [f"{k[:-6]} {b[k]:.2f} ({b.get(k + '_min', 0):.2f})"
              for k in sorted(b) if k.endswith("_ratio")]
    return name, med_us, least, "; ".join(ratios)

rows = [row(b) for b in runs]
items = [r for r in rows if r[0].startswith("GetItem/")]
if not os.environ.get("ALL_ITEMS"):  # one line per item is long: the slowest, and the sums
    rows = [r for r in rows if not r[0].startswith("GetItem/")]
print(f"{'benchmark':40} {'median':>12} {'least':>12}  ratios: median (least)")
for name, med_us, least, ratios in rows:
    print(f"{name:40} {shown(med_us):>12} {least:>12}  {ratios}")
if items and not os.environ.get("ALL_ITEMS"):
    for kind in ("first", "repeated"):
        of_kind = sorted((r for r in items if r[0].endswith("/" + kind)), key=lambda r: -r[1])
        total = sum(r[1] for r in of_kind)
        slowest = ", ".join(f"{r[0].split('/')[1]} {shown(r[1]).strip()}" for r in of_kind[:3])
        label = f"GetItem/{kind}, all {len(of_kind)} items"
        print(f"{label:40} {shown(total):>12} {'':>12}  slowest: {slowest}")
    print("(ALL_ITEMS=1 lists every item)")
PY

seconds=${SERVE_SECONDS:-5}
[ "$seconds" = 0 ] && exit 0
serve_out=$(mktemp)
trap 'rm -f "$out" "$log" "$serve_out"; [ -n "${serve_pid:-}" ] && kill "$serve_pid" 2>/dev/null || true' EXIT
"$dir/bin/brellis-host" serve --listen 127.0.0.1:0 --interval 1 >"$serve_out" &
serve_pid=$!
port=""
for _ in $(seq 100); do
  port=$(grep -o 'http://127.0.0.1:[0-9]*' "$serve_out" | cut -d: -f3 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "brellis-host serve did not start"; cat "$serve_out"; exit 1; }
echo
echo "sensor service over loopback, ${seconds} s per row (a sample every 1 s)"
status=0
printf '%-12s %5s %5s %11s %10s %10s %10s %7s %16s %13s\n' path slow clients requests/s p50 p99 \
  max failed "plug-in calls/s" "calls/sample"
for path in /metrics /api/sensors; do
  for clients in 1 64; do
    "$dir/bin/serve_load" "$port" "$clients" "$seconds" "$path" || status=1
  done
done
"$dir/bin/serve_load" "$port" 1 "$seconds" /metrics 1000 || status=1
kill -TERM "$serve_pid" && wait "$serve_pid" || status=1
serve_pid=""
exit $status

