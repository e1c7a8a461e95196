#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench/, or BUILD_DIR) and runs them, then prints a
# short table: each benchmark's median and least time and the ratios it measured against its
# reference in the same run. Extra arguments go to the benchmark program
# (--benchmark_filter=REGEX, say).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-bench}
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"${JOBS:-8}" --target board_bench >/dev/null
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

print(f"{'benchmark':40} {'median':>12} {'least':>12}  ratios: median (least)")
for b in runs:
    name = b["run_name"].split("/iterations")[0].split("/min_time")[0].replace("/manual_time", "")
    if "median_ms" in b:  # the benchmark's own medians over all its iterations
        med, least = shown(b["median_ms"] * 1e3), shown(b["min_ms"] * 1e3)
    else:
        med, least = shown(b["real_time"] * scale[b["time_unit"]]), ""
    ratios = [f"{k[:-6]} {b[k]:.2f} ({b.get(k + '_min', 0):.2f})"
              for k in sorted(b) if k.endswith("_ratio")]
    print(f"{name:40} {med:>12} {least:>12}  {'; '.join(ratios)}")
PY
