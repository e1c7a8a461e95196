#!/usr/bin/env bash
# The main job on the built-in simulated board: builds if needed, then shows what the
# plug-in registers, as a host program sees it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native >/dev/null
echo "== brellis-host: the plug-in's items on the simulated board"
build/bin/brellis-host list
